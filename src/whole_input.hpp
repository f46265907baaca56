// A whole input's bytes in memory, read as the scanner reads them: for the
// repairs, which look at the text as a whole.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class BlockReader;

// Each appends the input's bytes to bytes and says whether all could be
// read; a failure may leave a part appended.

// What reader gives, to its end.
bool read_whole(BlockReader& reader, std::string& bytes);
// The named file, plain or gzip-compressed, unpacked as the scanner unpacks it.
bool read_whole_file(const std::string& path, std::string& bytes);
// The stream's bytes, raw, as standard input is read.
bool read_whole_stream(std::FILE* in, std::string& bytes);
// size bytes at data, gzip data unpacked as a memory read unpacks it.
bool read_whole_memory(const void* data, std::size_t size, std::string& bytes);
