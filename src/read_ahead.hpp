// Reading a named input on a second thread, ahead of the scanner.
//
// Unpacking a gzip file costs about as much as scanning it, so the reads of
// the zlib handle run on a thread of their own while the scanner works
// through the blocks read before. The thread makes exactly the calls the
// scanner would have made itself, one gzread of a fixed block size after the
// other, and the scanner gets their results back in the same order: the same
// bytes, the same end, and a read error after the same bytes.
#pragma once

#include <zlib.h>

// Starts reading file ahead, each read asking for block bytes. False when no
// thread could be started; then nothing has been read and the caller reads
// the file itself.
bool start_read_ahead(gzFile file, int block);

// The result of the next read, in order: its bytes placed at buf (at most
// max of them), their count, 0 at the end of the input, or -1 where the read
// failed. A read that had more bytes than max hands out the rest next time.
int read_ahead(char* buf, int max);
