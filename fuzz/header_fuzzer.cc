// Feeds arbitrary bytes to the document header reader: first to the pure
// parser, then through a real file to getInDesignVersion, which must agree
// with it and leave no descriptor open.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "parse_file.h"

namespace {

// The lowest free descriptor; it moves when a descriptor leaks.
int LowestFreeDescriptor() {
  int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  close(fd);
  return fd;
}

// One scratch file for the whole run, rewritten in place for every input.
struct Scratch {
  Scratch() {
    // A file in memory where there is such a folder: the run is then
    // not bound by the disk.
    const char* dir = getenv("TMPDIR");
    if (access("/dev/shm", W_OK) == 0) dir = "/dev/shm";
    path = std::string(dir && *dir ? dir : "/tmp") + "/header_fuzzer.XXXXXX";
    fd = mkstemp(path.data());
    FUZZ_CHECK(fd >= 0);
  }
  ~Scratch() {
    close(fd);
    unlink(path.c_str());
  }

  void Write(const uint8_t* data, size_t size) {
    FUZZ_CHECK(ftruncate(fd, 0) == 0);
    size_t done = 0;
    while (done < size) {
      ssize_t n = pwrite(fd, data + done, size - done,
                         static_cast<off_t>(done));
      FUZZ_CHECK(n > 0);
      done += static_cast<size_t>(n);
    }
  }

  std::string path;
  int fd;
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool parsed = false;
  uint32_t parsedMajor = 0;
  if (size >= fsw::headerSize) {
    std::array<uint8_t, fsw::headerSize> header;
    std::copy(data, data + fsw::headerSize, header.begin());
    parsed = fsw::ParseHeader(header, &parsedMajor);

    bool signature = std::memcmp(data, fsw::magicNumber.data(),
                                 fsw::magicNumber.size()) == 0;
    FUZZ_CHECK(parsed == signature);
    if (parsed) {
      const uint8_t* b = data + 29;
      uint32_t big = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 |
                     uint32_t{b[2]} << 8 | b[3];
      uint32_t little = uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 |
                        uint32_t{b[1]} << 8 | b[0];
      FUZZ_CHECK(parsedMajor == (data[24] == 2 ? big : little));
    }
  }

  // The same bytes as a file. Only the first 37 count, so a longer input
  // is cut short to keep the run fast.
  Scratch& scratch = TheScratch();
  scratch.Write(data, std::min(size, fsw::headerSize + 3));
  int before = LowestFreeDescriptor();
  uint32_t major = 12345;
  fsw::Error err = fsw::getInDesignVersion(scratch.path, &major);
  FUZZ_CHECK(LowestFreeDescriptor() == before);
  if (size == 0) {
    FUZZ_CHECK(err.message() == "could not read header: EOF");
  } else if (size < fsw::headerSize) {
    FUZZ_CHECK(err.message() == "could not read header: unexpected EOF");
  } else if (!parsed) {
    FUZZ_CHECK(err.message() ==
               "not a valid InDesign file (magic number mismatch)");
  } else {
    FUZZ_CHECK(!err);
    FUZZ_CHECK(major == parsedMajor);
  }
  if (err) FUZZ_CHECK(major == 0);
  return 0;
}
