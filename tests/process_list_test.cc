// The system's process list on Linux, against processes of this test's own
// whose executables lie in stand-in bundles in its own temporary folder:
// what other processes this machine runs decides nothing here.
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/process.h"
#include "os/process_list.h"
#include "test_util.h"

namespace fsw {
namespace {

using test::TempDir;

// A stand-in release in `dir`: `program` copied in as the executable of
// the bundle "<name>.app". Returns the executable's path.
std::string StandInRelease(const std::string& dir, const std::string& name,
                           const std::string& program) {
  const std::string macos = dir + "/" + name + ".app/Contents/MacOS";
  test::MakeDirs(macos);
  test::WriteFile(macos + "/" + name, test::ReadFile(program), 0755);
  return macos + "/" + name;
}

std::string RealPath(const std::string& path) {
  char real[PATH_MAX];
  EXPECT_NE(realpath(path.c_str(), real), nullptr) << path;
  return real;
}

bool Listed(const std::string& exe) {
  std::vector<std::string> executables;
  SystemProcessList().Executables(&executables);
  return std::find(executables.begin(), executables.end(), exe) !=
         executables.end();
}

// A process started through a link to its bundle is listed by the path of
// the file it runs, every link resolved; once it has ended, it is not.
TEST(ProcessListTest, ListsARunningExecutableByItsResolvedPath) {
  TempDir tmp;
  const std::string exe =
      StandInRelease(tmp / "Elsewhere", "Adobe InDesign 2025", "/bin/sleep");
  test::MakeDirs(tmp / "Adobe InDesign 2025");
  const std::string linked =
      tmp / "Adobe InDesign 2025/Adobe InDesign 2025.app";
  ASSERT_EQ(symlink((tmp / "Elsewhere/Adobe InDesign 2025.app").c_str(),
                    linked.c_str()),
            0);
  pid_t pid;
  // Started once posix_spawn has returned: the exec has happened.
  Error err = StartProcess(linked + "/Contents/MacOS/Adobe InDesign 2025",
                           {"Adobe InDesign 2025", "600"}, &pid);
  ASSERT_FALSE(err) << err.message();

  EXPECT_TRUE(Listed(RealPath(exe)));
  EXPECT_FALSE(Listed(linked + "/Contents/MacOS/Adobe InDesign 2025"));

  kill(pid, SIGKILL);
  EXPECT_EQ(test::WaitChild(pid, "the stand-in killed"), 128 + SIGKILL);
  EXPECT_FALSE(Listed(RealPath(exe)));
}

// A process whose executable cannot be read (here one that has ended and
// is not yet reaped, which has none) is passed over, and the list goes on
// past it.
TEST(ProcessListTest, PassesOverAProcessWithoutAnExecutable) {
  TempDir tmp;
  const std::string ended =
      StandInRelease(tmp.path(), "Adobe InDesign 2023", "/bin/true");
  const std::string running =
      StandInRelease(tmp.path(), "Adobe InDesign 2025", "/bin/sleep");
  pid_t endedPid, runningPid;
  Error err = StartProcess(ended, {"Adobe InDesign 2023"}, &endedPid);
  ASSERT_FALSE(err) << err.message();
  // Ended, and left unreaped: /proc still lists it, without an executable.
  test::WaitUntilEnded(endedPid, "a stand-in running /bin/true");
  err = StartProcess(running, {"Adobe InDesign 2025", "600"}, &runningPid);
  ASSERT_FALSE(err) << err.message();
  ASSERT_EQ(access(("/proc/" + std::to_string(endedPid)).c_str(), F_OK), 0);

  EXPECT_FALSE(Listed(RealPath(ended)));
  EXPECT_TRUE(Listed(RealPath(running)));

  kill(runningPid, SIGKILL);
  EXPECT_EQ(test::WaitChild(runningPid, "the stand-in killed"), 128 + SIGKILL);
  EXPECT_EQ(test::WaitChild(endedPid, "the stand-in ended"), 0);
}

}  // namespace
}  // namespace fsw
