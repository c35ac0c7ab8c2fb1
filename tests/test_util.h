// Helpers shared by the tests: temporary folders, files, and running a
// program with its output captured.
#ifndef FOLIOSWITCH_TESTS_TEST_UTIL_H_
#define FOLIOSWITCH_TESTS_TEST_UTIL_H_

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/folders.h"

namespace fsw::test {

// The option listing the program prints with its usage.
inline constexpr char kOptionListing[] =
    "  -json\n"
    "    \tWrite the report of -which as JSON\n"
    "  -register\n"
    "    \tRegister as default .indd handler\n"
    "  -unregister\n"
    "    \tUnregister as default .indd handler\n"
    "  -which\n"
    "    \tReport the release that would open each document, and why\n";

// A fresh folder under $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string operator/(const std::string& name) const;

 private:
  std::string path_;
};

// The folder at `path`, opened as the program opens folders (OpenFolder);
// one that cannot be opened fails the test.
Folder Opened(const std::string& path);

// Removes `path` and everything below it; missing is fine.
void RemoveAll(const std::string& path);

// Writes `data` to `path`, creating or truncating it, then sets `mode`.
void WriteFile(const std::string& path, const std::string& data,
               mode_t mode = 0644);
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);

// How long a test waits for a program or a child process before it takes
// it for hung: past that it is killed and the test fails, naming what it
// waited for. Only a hang ever reaches it.
inline constexpr int kHangSeconds = 300;

// Waits for the child `pid` to end, at most kHangSeconds, and reaps it,
// its resource use into `usage` when given; gives its exit status, or 128 +
// the signal that ended it. Past the bound it is killed, the test fails
// naming `what`, and -1 is given.
int WaitChild(pid_t pid, const std::string& what,
              struct rusage* usage = nullptr);

// Waits for the child `pid` to end, at most kHangSeconds, and leaves it
// unreaped; past the bound the test fails, naming `what`.
void WaitUntilEnded(pid_t pid, const std::string& what);

struct RunOptions {
  // The whole environment of the child; the parent's when unset.
  std::optional<std::vector<std::string>> env;
  // The child's working directory; the parent's when empty.
  std::string cwd;
  // The child's argv[0]; argv[0] (the path run) when empty.
  std::string argv0;
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// Runs argv[0] (a path) with argv, standard input on /dev/null, and
// captures standard output and standard error, within kHangSeconds.
RunResult Run(const std::vector<std::string>& argv,
              const RunOptions& options = {});

// What a child process gave back: its status (128 + signal number when a
// signal ended it) and the text it returned.
struct ChildResult {
  int status = -1;
  std::string text;
};

// Runs `run` in a child process, so that nothing it does (a crash, a change
// of user) reaches this one, and gives back the text it returned, within
// kHangSeconds.
ChildResult InChild(const std::function<std::string()>& run);

// Environment variables to set, or to remove where the value is nullopt.
using EnvChanges =
    std::vector<std::pair<std::string, std::optional<std::string>>>;

// The parent's environment with `changes` made.
std::vector<std::string> EnvWith(const EnvChanges& changes);

// Makes `changes` to this process's environment for one scope.
class ScopedEnv {
 public:
  explicit ScopedEnv(const EnvChanges& changes);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  EnvChanges saved_;
};

// Sets the file-creation mask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// The permission bits of what stands at `path`, or -1 when nothing does
// (links not followed).
int ModeOf(const std::string& path);

// The permission bits of the file that `fd` refers to, or -1 when fstat
// fails.
int ModeOf(int fd);

// `text` with every `from` in it replaced by `to`, for the placeholders of
// test tables ("%w" for the working folder, say).
std::string ReplaceAll(std::string text, std::string_view from,
                       std::string_view to);

// Changes this process's working directory for one scope.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::string old_;
};

// The descriptors open in this process, as listed in /proc/self/fd or
// /dev/fd.
std::vector<int> OpenDescriptors();

// Opens a raw pseudo-terminal (nothing echoed, line feeds passed as they
// are): `*reader` its master side, `*writer` the terminal that a program
// writes to. POSIX calls only, which every system's headers have.
bool OpenRawTerminal(int* reader, int* writer);

// The 16 bytes that begin every InDesign document, spelled out apart from
// the program's own constant.
std::string DocumentSignature();

// A document of `size` bytes: the signature, the big-endian flag at byte 24
// and `major` at bytes 29 to 32, zeros elsewhere.
std::string Document(uint32_t major, size_t size = 256);

// `text` with the date and time that begin each logger line replaced by
// "<ts> ".
std::string MaskTimestamps(const std::string& text);

// The path of the built folioswitch program.
std::string ProgramPath();

// For EXPECT_PRED_FORMAT2(test::SameBytes, got, want), wherever file
// contents or other bytes are compared: on a difference it gives the sizes,
// the offset of the first difference and a short hexdump of both around it,
// never the whole of either (a program's bytes can hold any text).
testing::AssertionResult SameBytes(const char* gotExpr, const char* wantExpr,
                                   std::string_view got, std::string_view want);

// The same for two sets of files, name -> content: the names that only one
// holds, and what SameBytes says of each file whose content differs.
using Files = std::map<std::string, std::string>;
testing::AssertionResult SameFiles(const char* gotExpr, const char* wantExpr,
                                   const Files& got, const Files& want);

// The bundle's Info.plist as it must read: 54 lines, the last without a
// line feed, with the short version, the build version and the executable's
// name on lines 12, 14 and 16 as given, and two document types: InDesign
// documents (.indd) and templates (.indt).
std::string InfoPlist(const std::string& shortVer, const std::string& buildVer,
                      const std::string& exeName);

}  // namespace fsw::test

#endif  // FOLIOSWITCH_TESTS_TEST_UTIL_H_
