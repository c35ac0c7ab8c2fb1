#include "platform/path.h"

#include <gtest/gtest.h>
#include <stdlib.h>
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

// Runs `body` with the working directory and $PWD set, restoring both.
class WorkingDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    cwd_ = buf;
    if (const char* pwd = getenv("PWD")) pwd_ = pwd;
  }
  void TearDown() override {
    ASSERT_EQ(chdir(cwd_.c_str()), 0);
    if (pwd_) {
      setenv("PWD", pwd_->c_str(), 1);
    } else {
      unsetenv("PWD");
    }
  }

 private:
  std::string cwd_;
  std::optional<std::string> pwd_;
};

TEST_F(WorkingDirTest, AbsoluteKeepsLinksAndCleans) {
  test::TempDir tmp;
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

  // A $PWD naming another folder is not believed.
  setenv("PWD", tmp.path().c_str(), 1);
  ASSERT_FALSE(AbsolutePath("doc.indd", &abs));
  EXPECT_EQ(abs, tmp / "real/sub/doc.indd");
}

TEST_F(WorkingDirTest, DeletedWorkingDirectory) {
  test::TempDir tmp;
  test::MakeDirs(tmp / "gone");
  ASSERT_EQ(chdir((tmp / "gone").c_str()), 0);
  ASSERT_EQ(rmdir((tmp / "gone").c_str()), 0);
  unsetenv("PWD");

  std::string abs;
  Error err = AbsolutePath("doc.indd", &abs);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "getwd: no such file or directory");
  // An absolute path needs no working directory.
  EXPECT_FALSE(AbsolutePath("/doc.indd", &abs));
}

}  // namespace
}  // namespace fsw
