#include "parse_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "util/unique_fd.h"

namespace fsw {

namespace {

constexpr size_t kByteOrderOffset = 24;
constexpr size_t kMajorOffset = 29;
constexpr uint8_t kBigEndian = 2;

// Reads exactly buffer.size() bytes from the current position, over as many
// reads as it takes. On a pipe or device, which the reader does not wait on,
// a read that finds nothing there yet fails with the system's reason
// ("resource temporarily unavailable"): it is not tried again.
Error ReadFull(int fd, std::string_view path,
               std::array<uint8_t, headerSize>* buffer) {
  size_t got = 0;
  while (got < buffer->size()) {
    ssize_t n = read(fd, buffer->data() + got, buffer->size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::Sys("read", path, errno);
    }
    if (n == 0) return got == 0 ? EofError() : UnexpectedEofError();
    got += static_cast<size_t>(n);
  }
  return Error();
}

}  // namespace

bool ParseHeader(const std::array<uint8_t, headerSize>& header,
                 uint32_t* major) {
  if (!std::equal(magicNumber.begin(), magicNumber.end(), header.begin())) {
    return false;
  }
  const uint8_t* b = header.data() + kMajorOffset;
  if (header[kByteOrderOffset] == kBigEndian) {
    *major = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 |
             uint32_t{b[3]};
  } else {
    *major = uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 |
             uint32_t{b[0]};
  }
  return true;
}

Error getInDesignVersion(const std::string& filePath, uint32_t* major) {
  *major = 0;
  // Without blocking: opening a named pipe would otherwise wait for a
  // writer, and reading one for its data. A regular file reads the same
  // either way.
  // Closed on every way out; a failed close changes nothing about the
  // result.
  UniqueFd fd;
  do {
    fd = UniqueFd(open(filePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  } while (!fd.valid() && errno == EINTR);
  if (!fd.valid()) {
    return Error::Wrap("could not open file",
                       Error::Sys("open", filePath, errno));
  }
  return ReadInDesignVersion(fd.get(), filePath, major);
}

Error ReadInDesignVersion(int fd, std::string_view filePath, uint32_t* major) {
  *major = 0;
  std::array<uint8_t, headerSize> header;
  if (Error err = ReadFull(fd, filePath, &header)) {
    return Error::Wrap("could not read header", err);
  }
  if (!ParseHeader(header, major)) {
    return Error::New("not a valid InDesign file (magic number mismatch)");
  }
  return Error();
}

}  // namespace fsw
