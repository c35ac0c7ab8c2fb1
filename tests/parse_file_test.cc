#include "parse_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "as_user.h"
#include "test_util.h"

namespace fsw {
namespace {

// A header with the signature, byte order `order` and major bytes `m`.
std::string Header(uint8_t order, std::array<uint8_t, 4> m) {
  std::string h = test::DocumentSignature();
  h.resize(headerSize, '\x5a');  // filler the reader must ignore
  h[24] = static_cast<char>(order);
  for (int i = 0; i < 4; ++i) h[29 + i] = static_cast<char>(m[i]);
  return h;
}

TEST(ParseFileTest, Headers) {
  const std::string be19 = Header(2, {0, 0, 0, 0x13});
  std::string noisy = be19;  // every byte outside the read fields changed
  for (int i : {16, 20, 23, 25, 28, 33, 36}) noisy[i] = '\xee';
  std::string wrongSignature[16];
  for (int i = 0; i < 16; ++i) {
    wrongSignature[i] = be19;
    wrongSignature[i][i] ^= 0x01;
  }

  struct Case {
    std::string name;
    std::string content;
    uint32_t major;        // when no error
    std::string error;     // the returned message
    std::string cause;     // the wrapped cause's message
  } cases[] = {
      {"big endian 19", be19, 19, "", ""},
      {"little endian flag 1", Header(1, {0, 0, 0, 0x13}), 19u << 24, "", ""},
      {"little endian flag 0", Header(0, {0, 0, 0, 0x13}), 19u << 24, "", ""},
      {"little endian 19", Header(1, {0x13, 0, 0, 0}), 19, "", ""},
      {"flag 3 is little endian", Header(3, {0x13, 0, 0, 0}), 19, "", ""},
      {"flag 255 is little endian", Header(255, {1, 2, 3, 4}), 0x04030201, "", ""},
      {"all bits set", Header(2, {0xff, 0xff, 0xff, 0xff}), 4294967295u, "", ""},
      {"zero", Header(2, {0, 0, 0, 0}), 0, "", ""},
      {"other bytes ignored", noisy, 19, "", ""},
      {"longer file", be19 + std::string(100000, '\x01'), 19, "", ""},
      {"empty", "", 0, "could not read header: EOF", "EOF"},
      {"one byte", "\x06", 0, "could not read header: unexpected EOF",
       "unexpected EOF"},
      {"36 bytes", be19.substr(0, 36), 0,
       "could not read header: unexpected EOF", "unexpected EOF"},
      {"plain text", std::string(64, 'x'), 0,
       "not a valid InDesign file (magic number mismatch)", ""},
  };

  test::TempDir tmp;
  for (const Case& c : cases) {
    std::string path = tmp / "doc.indd";
    test::WriteFile(path, c.content);
    uint32_t major = 7;
    Error err = getInDesignVersion(path, &major);
    EXPECT_EQ(err.message(), c.error) << c.name;
    EXPECT_EQ(err.cause().message(), c.cause) << c.name;
    EXPECT_EQ(major, c.error.empty() ? c.major : 0) << c.name;
  }
  for (int i = 0; i < 16; ++i) {
    std::string path = tmp / "doc.indd";
    test::WriteFile(path, wrongSignature[i]);
    uint32_t major = 7;
    Error err = getInDesignVersion(path, &major);
    EXPECT_EQ(err.message(), "not a valid InDesign file (magic number mismatch)")
        << "byte " << i;
    EXPECT_FALSE(err.cause());
    EXPECT_EQ(major, 0u);
  }
}

// The minor version follows the major, in the same byte order.
TEST(ParseFileTest, MinorVersion) {
  const struct {
    uint8_t order;
    std::array<uint8_t, 4> minor;
    uint32_t want;
  } cases[] = {
      {2, {0, 0, 0, 5}, 5},
      {1, {5, 0, 0, 0}, 5},
      {2, {0x01, 0x02, 0x03, 0x04}, 0x01020304},
      {1, {0x01, 0x02, 0x03, 0x04}, 0x04030201},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 4> major = {0, 0, 0, 0x13};
    if (c.order != 2) major = {0x13, 0, 0, 0};
    const std::string h = Header(c.order, major);
    std::array<uint8_t, headerSize> header;
    std::copy(h.begin(), h.end(), header.begin());
    std::copy(c.minor.begin(), c.minor.end(), header.begin() + 33);
    uint32_t gotMajor = 0, gotMinor = 0;
    ASSERT_TRUE(ParseHeader(header, &gotMajor, &gotMinor));
    EXPECT_EQ(gotMajor, 19u);
    EXPECT_EQ(gotMinor, c.want);
  }
  std::array<uint8_t, headerSize> plain{};
  uint32_t major = 7, minor = 7;
  EXPECT_FALSE(ParseHeader(plain, &major, &minor));
  EXPECT_EQ(minor, 7u);
}

TEST(ParseFileTest, OpenAndReadFailures) {
  test::TempDir tmp;
  uint32_t major;

  std::string missing = tmp / "no such.indd";
  Error err = getInDesignVersion(missing, &major);
  EXPECT_EQ(err.message(),
            "could not open file: open " + missing + ": no such file or directory");
  EXPECT_EQ(err.cause().message(), "open " + missing + ": no such file or directory");

  err = getInDesignVersion(tmp.path(), &major);
  EXPECT_EQ(err.message(),
            "could not read header: read " + tmp.path() + ": is a directory");
  EXPECT_EQ(err.cause().message(), "read " + tmp.path() + ": is a directory");
}

TEST(ParseFileTest, ReadsOnlyTheHeaderFromAPipe) {
  test::TempDir tmp;
  std::string fifo = tmp / "doc.indd";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Holding both ends lets us see what the reader left in the pipe.
  int fd = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const std::string header = Header(2, {0, 0, 0, 20});
  const std::string rest(63, '\x42');
  const std::string all = header + rest;
  // In two writes, so that the header does not arrive in one piece.
  ASSERT_EQ(write(fd, all.data(), 20), 20);
  ASSERT_EQ(write(fd, all.data() + 20, all.size() - 20),
            static_cast<ssize_t>(all.size() - 20));

  uint32_t major = 0;
  Error err = getInDesignVersion(fifo, &major);
  EXPECT_FALSE(err) << err.message();
  EXPECT_EQ(major, 20u);

  char left[128];
  EXPECT_EQ(read(fd, left, sizeof left), static_cast<ssize_t>(rest.size()));
  close(fd);
}

// The message getInDesignVersion gives for `path`, from a child that the
// alarm ends if the reader waits (on a pipe nobody writes to, say), so that
// such a wait fails the test instead of hanging it. The bound is only for a
// hang: generous, so that a loaded machine never reaches it.
std::string MessageWithinTwoMinutes(const std::string& path) {
  test::TempDir tmp;
  const std::string result = tmp / "message";
  pid_t pid = fork();
  if (pid == 0) {
    alarm(120);
    uint32_t major;
    std::string message = getInDesignVersion(path, &major).message();
    int fd = open(result.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, message.data(), message.size()) !=
                      static_cast<ssize_t>(message.size())) {
      _exit(1);
    }
    _exit(0);
  }
  int status;
  if (waitpid(pid, &status, 0) != pid) return "waitpid failed";
  if (!WIFEXITED(status)) {
    return "ended by signal " + std::to_string(WTERMSIG(status));
  }
  return test::ReadFile(result);
}

// A pipe or device never makes the reader wait: what is there is read, and
// the rest ends in the reader's usual errors.
TEST(ParseFileTest, PipesEndAtOnce) {
  test::TempDir tmp;
  const std::string fifo = tmp / "fifo.indd";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // A pipe whose writer stays but writes nothing (sleep 10 | folioswitch
  // /dev/stdin), and one that wrote the start of a header.
  int empty[2], part[2];
  ASSERT_EQ(pipe(empty), 0);
  ASSERT_EQ(pipe(part), 0);
  ASSERT_EQ(write(part[1], Header(2, {0, 0, 0, 19}).data(), 20), 20);
  const std::string emptyPath = "/dev/fd/" + std::to_string(empty[0]);
  const std::string partPath = "/dev/fd/" + std::to_string(part[0]);

  struct Case {
    const char* name;
    std::string path;
    std::string message;
  } cases[] = {
      {"named pipe without a writer", fifo, "could not read header: EOF"},
      {"pipe with a silent writer", emptyPath,
       "could not read header: read " + emptyPath +
           ": resource temporarily unavailable"},
      {"pipe with part of a header", partPath,
       "could not read header: read " + partPath +
           ": resource temporarily unavailable"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageWithinTwoMinutes(c.path), c.message) << c.name;
  }
  for (int fd : {empty[0], empty[1], part[0], part[1]}) close(fd);
}

TEST(ParseFileTest, LeavesNoFileOpen) {
  test::TempDir tmp;
  test::WriteFile(tmp / "good.indd", Header(2, {0, 0, 0, 19}));
  test::WriteFile(tmp / "short.indd", "abc");
  test::WriteFile(tmp / "bad.indd", std::string(40, 'x'));
  const std::string paths[] = {tmp / "good.indd", tmp / "short.indd",
                               tmp / "bad.indd", tmp / "missing.indd",
                               tmp.path()};

  std::vector<int> before = test::OpenDescriptors();
  for (int round = 0; round < 200; ++round) {
    for (const std::string& path : paths) {
      uint32_t major;
      // Only the descriptors are looked at here, whatever the outcome.
      IgnoreError(getInDesignVersion(path, &major));
    }
  }
  EXPECT_EQ(test::OpenDescriptors(), before);
}

TEST(ParseFileTest, UnreadableFileAsUnprivilegedUser) {
  test::TempDir tmp;
  chmod(tmp.path().c_str(), 0755);
  std::string path = tmp / "locked.indd";
  test::WriteFile(path, Header(2, {0, 0, 0, 19}), 0600);
  SKIP_UNLESS_CAN_ACT_AS(test::kNobody, tmp.path());

  const std::string got = test::AsUser(test::kNobody, [&] {
    uint32_t major;
    return getInDesignVersion(path, &major).message();
  });
  EXPECT_EQ(got, "could not open file: open " + path + ": permission denied");
}

}  // namespace
}  // namespace fsw
