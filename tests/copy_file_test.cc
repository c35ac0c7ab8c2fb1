// Copying the program into place for -register, and the running program's
// own path.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "os/exe_path.h"
#include "register_fixture.h"
#include "register_mac.h"
#include "test_util.h"

namespace fsw {
namespace {

using test::ModeOf;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// What stands where the copy of the program goes: an older, longer copy is
// replaced whole, and a file of another kind on the way or at its name fails
// the run, naming it, with no descriptor left open.
TEST(RegisterHandler, CopiesTheProgramIntoPlace) {
  enum class Plant { kLongerFile, kFolderAtTheName, kFileForTheFolder };
  struct Case {
    const char* name;
    Plant plant;
    std::string error;  // "%m" stands for Contents/MacOS; empty for success
  };
  const Case cases[] = {
      {"a longer file at the name: replaced whole", Plant::kLongerFile, ""},
      {"a folder at the name", Plant::kFolderAtTheName,
       "failed to copy executable into app bundle: rename "
       "%m/.folioswitch.tmp-XXXXXX %m/folioswitch: is a directory"},
      {"a file for its folder", Plant::kFileForTheFolder,
       "failed to create MacOS dir: mkdir %m: not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    const std::string app = RealPath(work.path()) + "/folioswitch.app";
    const std::string macos = app + "/Contents/MacOS";
    const std::string exe = macos + "/folioswitch";
    switch (c.plant) {
      case Plant::kLongerFile:
        test::MakeDirs(macos);
        WriteFile(exe, OwnExecutable() + std::string(100000, 'x'), 0600);
        break;
      case Plant::kFolderAtTheName: test::MakeDirs(exe); break;
      case Plant::kFileForTheFolder:
        test::MakeDirs(app + "/Contents");
        WriteFile(macos, "a file");
        break;
    }

    Outcome got = RegisterInChild(ChildSetup(work.path()));
    EXPECT_EQ(MaskTempNames(got.error), test::ReplaceAll(c.error, "%m", macos));
    EXPECT_EQ(got.leakedDescriptors, "");
    if (c.error.empty()) {
      EXPECT_EQ(got.out, ExpectedInstructions(app));
      EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(exe), OwnExecutable());
      EXPECT_EQ(ModeOf(exe), 0755);
    } else {
      EXPECT_EQ(got.out, "");
    }
    EXPECT_EQ(Tree(macos), c.plant == Plant::kFolderAtTheName
                               ? std::vector<std::string>{"folioswitch/"}
                           : c.plant == Plant::kFileForTheFolder
                               ? std::vector<std::string>{}
                               : std::vector<std::string>{"folioswitch"});
  }
}

TEST(ExecutablePath, IsTheRunningProgram) {
  std::string path;
  ASSERT_EQ(ExecutablePath(&path).message(), "");
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(RealPath(path), RealPath(OwnPath()));
}

}  // namespace
}  // namespace fsw
