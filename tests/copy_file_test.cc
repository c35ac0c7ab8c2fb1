// Copying a file into place for -register, and the running program's own
// path.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "os/exe_path.h"
#include "register_fixture.h"
#include "register_mac.h"
#include "test_util.h"
#include "util/path.h"

namespace fsw {
namespace {

using test::ModeOf;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(CopyFile, ReplacesALongerFileWhole) {
  TempDir dir;
  WriteFile(dir / "src", "short");
  WriteFile(dir / "dst", std::string(100000, 'x'), 0600);
  std::vector<int> before = test::OpenDescriptors();
  EXPECT_EQ(copyFile(dir / "src", dir / "dst").message(), "");
  EXPECT_EQ(test::OpenDescriptors(), before);
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(dir / "dst"), "short");
  EXPECT_EQ(ModeOf(dir / "dst"), 0600);  // an existing file keeps its mode
}

TEST(CopyFile, MakesTheDestinationFolder) {
  TempDir dir;
  std::string data(200000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  WriteFile(dir / "src", data);
  mode_t old = umask(022);
  Error err = copyFile(dir / "src", dir / "a/b/dst");
  umask(old);
  EXPECT_EQ(err.message(), "");
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(dir / "a/b/dst"), data);
  EXPECT_EQ(ModeOf(dir / "a/b"), 0755);
  EXPECT_EQ(ModeOf(dir / "a/b/dst"), 0644);
}

TEST(CopyFile, Errors) {
  struct Case {
    const char* name;
    std::string src;  // "%d" stands for the test's folder
    std::string dst;
    std::string error;
  };
  const Case cases[] = {
      {"missing source", "%d/missing", "%d/dst",
       "open %d/missing: no such file or directory"},
      {"destination folder is a file", "%d/src", "%d/file/dst",
       "mkdir %d/file: not a directory"},
      {"destination is a folder", "%d/src", "%d/folder",
       "open %d/folder: is a directory"},
      {"source is a folder", "%d/folder", "%d/dst",
       "read %d/folder: is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "src", "data");
    WriteFile(dir / "file", "data");
    test::MakeDirs(dir / "folder");
    auto expand = [&](const std::string& s) {
      return test::ReplaceAll(s, "%d", dir.path());
    };
    std::vector<int> before = test::OpenDescriptors();
    Error err = copyFile(expand(c.src), expand(c.dst));
    EXPECT_EQ(err.message(), expand(c.error));
    EXPECT_EQ(test::OpenDescriptors(), before);
  }
}

TEST(CopyFile, TildeMeansTheHomeDirectory) {
  TempDir home, dir;
  WriteFile(home / "src", "from home");
  {
    test::ScopedEnv env({{"HOME", home.path()}});
    EXPECT_EQ(copyFile("~/src", dir / "dst").message(), "");
    EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(dir / "dst"), "from home");
  }
  test::ScopedEnv env({{"HOME", std::nullopt}});
  EXPECT_EQ(copyFile("~/src", dir / "dst2").message(),
            "open ~/src: no such file or directory");
}

TEST(ExecutablePath, IsTheRunningProgram) {
  std::string path;
  ASSERT_EQ(ExecutablePath(&path).message(), "");
  EXPECT_EQ(path.front(), '/');
  EXPECT_EQ(RealPath(path), RealPath(OwnPath()));
}

}  // namespace
}  // namespace fsw
