#include "gz_inflate.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

GzInflate::GzInflate(std::unique_ptr<RawSource> source) : source(std::move(source)) {}

GzInflate::~GzInflate() {
  if (inflating) inflateEnd(&stream);
}

// gzread's count judged as GzFileReader judges it.
int GzInflate::read(char* into, int size) {
  const int n = gz_read(reinterpret_cast<unsigned char*>(into), static_cast<unsigned>(size));
  if (n >= 0 && (n == size || error == Z_OK)) return n;
  if (error != Z_ERRNO) error_number = error == Z_MEM_ERROR ? ENOMEM : 0;
  return -1;
}

// gzread: a failure loses the bytes gathered in the same call; truncated
// data (Z_BUF_ERROR) still hands out what came before the end.
int GzInflate::gz_read(unsigned char* into, unsigned size) {
  if (error != Z_OK && error != Z_BUF_ERROR) return -1;
  unsigned got = 0;
  while (size > 0) {
    if (have > 0) {
      const unsigned n = std::min(size, have);
      std::memcpy(into, next, n);
      next += n;
      have -= n;
      into += n;
      size -= n;
      got += n;
    } else if (at_eof && stream.avail_in == 0) {
      break;
    } else if (!fetch()) {
      got = 0;
      break;
    }
  }
  if (got == 0 && error != Z_OK && error != Z_BUF_ERROR) return -1;
  return static_cast<int>(got);
}

// Refills the output buffer: a look for a member's start, a block of plain
// bytes, or as much unpacked output as fits.
bool GzInflate::fetch() {
  do {
    switch (how) {
      case How::look:
        if (!look()) return false;
        if (how == How::look) return true;
        break;
      case How::copy:
        if (!load(output.get(), 2 * buffer_size, have)) return false;
        next = output.get();
        return true;
      case How::gzip:
        stream.avail_out = 2 * buffer_size;
        stream.next_out = output.get();
        if (!decompress()) return false;
        break;
    }
  } while (have == 0 && (!at_eof || stream.avail_in > 0));
  return true;
}

// At the start, and after each member: gzip's magic bytes start a member;
// otherwise the input is plain at the start and ignored after a member.
bool GzInflate::look() {
  if (input == nullptr) {
    input.reset(new (std::nothrow) unsigned char[buffer_size]);
    output.reset(new (std::nothrow) unsigned char[2 * buffer_size]);
    stream.avail_in = 0;
    stream.next_in = nullptr;
    if (input == nullptr || output == nullptr || inflateInit2(&stream, 15 + 16) != Z_OK) {
      input.reset();
      set_error(Z_MEM_ERROR);
      return false;
    }
    inflating = true;
  }
  if (stream.avail_in < 2) {
    if (!fill_input()) return false;
    if (stream.avail_in == 0) return true;
  }
  if (stream.avail_in > 1 && stream.next_in[0] == 0x1f && stream.next_in[1] == 0x8b) {
    inflateReset(&stream);
    how = How::gzip;
    direct = false;
    return true;
  }
  if (!direct) {
    stream.avail_in = 0;
    at_eof = true;
    have = 0;
    return true;
  }
  next = output.get();
  std::memcpy(next, stream.next_in, stream.avail_in);
  have = stream.avail_in;
  stream.avail_in = 0;
  how = How::copy;
  return true;
}

// Unpacks into the output room until it is full or the member ends.
bool GzInflate::decompress() {
  int result = Z_OK;
  const unsigned room = stream.avail_out;
  do {
    if (stream.avail_in == 0 && !fill_input()) return false;
    if (stream.avail_in == 0) {
      set_error(Z_BUF_ERROR);  // the input ends inside the member
      break;
    }
    result = inflate(&stream, Z_NO_FLUSH);
    if (result == Z_STREAM_ERROR || result == Z_NEED_DICT || result == Z_MEM_ERROR || result == Z_DATA_ERROR) {
      set_error(result == Z_NEED_DICT ? Z_STREAM_ERROR : result);
      return false;
    }
  } while (stream.avail_out > 0 && result != Z_STREAM_END);
  have = room - stream.avail_out;
  next = stream.next_out - have;
  if (result == Z_STREAM_END) how = How::look;
  return true;
}

// Moves the input not yet unpacked to the buffer's start and fills the rest.
bool GzInflate::fill_input() {
  if (error != Z_OK && error != Z_BUF_ERROR) return false;
  if (!at_eof) {
    if (stream.avail_in > 0) std::memmove(input.get(), stream.next_in, stream.avail_in);
    unsigned got;
    if (!load(input.get() + stream.avail_in, buffer_size - stream.avail_in, got)) return false;
    stream.avail_in += got;
    stream.next_in = input.get();
  }
  return true;
}

// Reads until size bytes are in or the source ends, as gzread does.
bool GzInflate::load(unsigned char* into, unsigned size, unsigned& got) {
  got = 0;
  long n;
  do {
    n = source->read(into + got, size - got);
    if (n <= 0) break;
    got += static_cast<unsigned>(n);
    loaded += static_cast<std::uint64_t>(n);
  } while (got < size);
  if (n < 0) {
    error_number = errno;
    set_error(Z_ERRNO);
    return false;
  }
  if (n == 0) at_eof = true;
  return true;
}
