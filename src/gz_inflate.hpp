// Unpacking as zlib's gzread unpacks, from raw bytes that are no file.
//
// zlib's gz functions read a file descriptor and nothing else, and a read
// of theirs cannot be broken off. GzInflate makes gzread's decisions over a
// RawSource: plain bytes pass as they are; gzip members are unpacked one
// after the other; bytes after a member that start no new member are
// ignored; damaged or truncated data fails. It fills buffers of gzread's
// sizes at gzread's points and hands inflate the same input and output
// room, so that each read gives what gzread gives on the same bytes, a
// failure after the same bytes included (tests/gz_inflate_test.cpp holds
// the two together).
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "block_reader.hpp"

// Raw bytes, read as read(2) reads a file descriptor.
class RawSource {
 public:
  virtual ~RawSource() = default;
  // At most size bytes placed at into: their count, 0 at the end, or -1
  // for a failure with errno set.
  virtual long read(unsigned char* into, std::size_t size) = 0;
  // See BlockReader::interrupt.
  virtual void interrupt() {}
};

class GzInflate final : public BlockReader {
 public:
  explicit GzInflate(std::unique_ptr<RawSource> source);
  ~GzInflate() override;

  // size must stay below 2 * buffer_size, as the scanner's reads do: gzread
  // unpacks larger reads by another way.
  int read(char* into, int size) override;
  int failed_errno() const override { return error_number; }
  // As gzoffset: the raw bytes read, less those not yet unpacked.
  std::uint64_t offset() const override { return loaded - stream.avail_in; }
  void interrupt() override { source->interrupt(); }

  // zlib's default buffer size: the input buffer, and half the output one.
  static constexpr unsigned buffer_size = 8192;

 private:
  enum class How { look, copy, gzip };

  int gz_read(unsigned char* into, unsigned size);
  bool fetch();
  bool look();
  bool decompress();
  bool fill_input();
  bool load(unsigned char* into, unsigned size, unsigned& got);
  void set_error(int code) { error = code; }

  std::unique_ptr<RawSource> source;
  std::unique_ptr<unsigned char[]> input;   // buffer_size bytes
  std::unique_ptr<unsigned char[]> output;  // 2 * buffer_size bytes
  z_stream stream{};
  bool inflating = false;  // stream initialised
  How how = How::look;
  bool direct = true;       // no gzip member seen yet
  bool at_eof = false;      // the source has ended
  int error = Z_OK;         // as gzerror gives it
  int error_number = 0;     // errno behind Z_ERRNO
  unsigned char* next = nullptr;  // output not yet handed out
  unsigned have = 0;
  std::uint64_t loaded = 0;  // raw bytes read from the source
};
