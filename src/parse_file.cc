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
constexpr size_t kMinorOffset = 33;
constexpr uint8_t kBigEndian = 2;

// The four bytes at `offset` as a number, in the header's byte order.
uint32_t NumberAt(const std::array<uint8_t, headerSize>& header,
                  size_t offset) {
  const uint8_t* b = header.data() + offset;
  if (header[kByteOrderOffset] == kBigEndian) {
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 |
           uint32_t{b[3]};
  }
  return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 |
         uint32_t{b[0]};
}

}  // namespace

HeaderRead ReadHeader(int fd, std::array<uint8_t, headerSize>* header,
                      int* errnum) {
  size_t got = 0;
  while (got < header->size()) {
    ssize_t n = read(fd, header->data() + got, header->size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      *errnum = errno;
      return HeaderRead::kFailed;
    }
    if (n == 0) return got == 0 ? HeaderRead::kEmpty : HeaderRead::kCutShort;
    got += static_cast<size_t>(n);
  }
  return HeaderRead::kRead;
}

bool ParseHeader(const std::array<uint8_t, headerSize>& header,
                 uint32_t* major) {
  if (!std::equal(magicNumber.begin(), magicNumber.end(), header.begin())) {
    return false;
  }
  *major = NumberAt(header, kMajorOffset);
  return true;
}

bool ParseHeader(const std::array<uint8_t, headerSize>& header, uint32_t* major,
                 uint32_t* minor) {
  if (!ParseHeader(header, major)) return false;
  *minor = NumberAt(header, kMinorOffset);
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
  std::array<uint8_t, headerSize> header;
  int errnum = 0;
  switch (ReadHeader(fd.get(), &header, &errnum)) {
    case HeaderRead::kRead: break;
    case HeaderRead::kEmpty: return Error::Wrap(kCannotReadHeader, EofError());
    case HeaderRead::kCutShort:
      return Error::Wrap(kCannotReadHeader, UnexpectedEofError());
    case HeaderRead::kFailed:
      return Error::Wrap(kCannotReadHeader,
                         Error::Sys("read", filePath, errnum));
  }
  if (!ParseHeader(header, major)) {
    return Error::New(std::string(kSignatureMismatch));
  }
  return Error();
}

}  // namespace fsw
