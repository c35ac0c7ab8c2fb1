#include "util/path.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_util.h"

namespace fsw {
namespace {

TEST(PathTest, Clean) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},
      {".", "."},
      {"/", "/"},
      {"//", "/"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/../..", "/"},
      {"a/b/", "a/b"},
      {"a//b///c", "a/b/c"},
      {"./a/./b/.", "a/b"},
      {"a/../b", "b"},
      {"a/..", "."},
      {"..", ".."},
      {"../../a", "../../a"},
      {"a/../../b", "../b"},
      {"/Users/me/My Books/./../Book.indd", "/Users/me/Book.indd"},
      {"/a/...", "/a/..."},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanPath(c.in), c.want) << c.in;
}

TEST(PathTest, JoinBaseDir) {
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a/", "/b/"), "/a/b");
  EXPECT_EQ(JoinPath("", "folioswitch.app"), "folioswitch.app");
  EXPECT_EQ(JoinPath("/a", ""), "/a");
  EXPECT_EQ(JoinPath("", ""), "");
  EXPECT_EQ(JoinPath("/a", "../b"), "/b");

  EXPECT_EQ(BasePath("/a/b c.indd"), "b c.indd");
  EXPECT_EQ(BasePath("/a/b/"), "b");
  EXPECT_EQ(BasePath("b"), "b");
  EXPECT_EQ(BasePath("/"), "/");
  EXPECT_EQ(BasePath(""), ".");

  EXPECT_EQ(DirPath("/a/b"), "/a");
  EXPECT_EQ(DirPath("/a"), "/");
  EXPECT_EQ(DirPath("b"), ".");
}

// Each case changes the working directory and $PWD; both come back after.
class WorkingDirTest : public ::testing::Test {
 protected:
  test::TempDir tmp_;
  test::ScopedCwd cwd_{tmp_.path()};
  test::ScopedEnv pwd_{{{"PWD", std::nullopt}}};
};

TEST_F(WorkingDirTest, AbsoluteKeepsLinksAndCleans) {
  const test::TempDir& tmp = tmp_;
  test::MakeDirs(tmp / "real/sub");
  ASSERT_EQ(symlink("real", (tmp / "link").c_str()), 0);
  ASSERT_EQ(chdir((tmp / "link/sub").c_str()), 0);
  // The shell's view of the folder, through the link.
  setenv("PWD", (tmp / "link/sub").c_str(), 1);

  std::string abs;
  ASSERT_FALSE(AbsolutePath("./x/../doc.indd", &abs));
  EXPECT_EQ(abs, tmp / "link/sub/doc.indd");
  ASSERT_FALSE(AbsolutePath("../../..", &abs));
  EXPECT_EQ(abs, CleanPath(tmp.path() + "/.."));
  ASSERT_FALSE(AbsolutePath("/x/./y//", &abs));
  EXPECT_EQ(abs, "/x/y");

  // A $PWD naming another folder is not believed, nor a relative one,
  // although "." names the working directory itself.
  for (const char* pwd : {tmp.path().c_str(), ".", "../sub"}) {
    SCOPED_TRACE(std::string("PWD=") + pwd);
    setenv("PWD", pwd, 1);
    ASSERT_FALSE(AbsolutePath("doc.indd", &abs));
    EXPECT_EQ(abs, tmp / "real/sub/doc.indd");
  }
}

TEST_F(WorkingDirTest, DeletedWorkingDirectory) {
  const test::TempDir& tmp = tmp_;
  test::MakeDirs(tmp / "gone");
  ASSERT_EQ(chdir((tmp / "gone").c_str()), 0);
  ASSERT_EQ(rmdir((tmp / "gone").c_str()), 0);

  std::string abs;
  Error err = AbsolutePath("doc.indd", &abs);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "getwd: no such file or directory");
  // An absolute path needs no working directory.
  EXPECT_FALSE(AbsolutePath("/doc.indd", &abs));
}

// A working directory whose path is longer than PATH_MAX still gives the
// absolute path, with or without the shell's $PWD.
TEST_F(WorkingDirTest, DeeperThanPathMax) {
  char* real = realpath(tmp_.path().c_str(), nullptr);
  ASSERT_NE(real, nullptr);
  std::string deep = real;
  free(real);
  // Made and removed one step at a time: the whole path is too long for the
  // system's calls that take a path.
  const std::string step(200, 'd');
  const int steps = PATH_MAX / 200 + 2;
  for (int i = 0; i < steps; ++i) {
    ASSERT_EQ(mkdir(step.c_str(), 0755), 0);
    ASSERT_EQ(chdir(step.c_str()), 0);
    deep += "/" + step;
  }

  for (bool withPwd : {false, true}) {
    SCOPED_TRACE(withPwd ? "with $PWD" : "without $PWD");
    if (withPwd) setenv("PWD", deep.c_str(), 1);
    std::string abs;
    Error err = AbsolutePath("doc.indd", &abs);
    EXPECT_EQ(err.message(), "");
    EXPECT_TRUE(abs == deep + "/doc.indd") << abs.size() << " bytes";
  }

  for (int i = 0; i < steps; ++i) {
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(rmdir(step.c_str()), 0);
  }
}

}  // namespace
}  // namespace fsw
