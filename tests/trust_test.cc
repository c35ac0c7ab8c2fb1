// The trust rule: which links are followed, where folders are made, which
// modes a replaced file keeps, and the walks down paths that apply it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "test_util.h"
#include "util/trust.h"

namespace fsw {
namespace {

using test::TempDir;
using test::WriteFile;

using test::ModeOf;

// `text` with every "%d" replaced by `dir`.
std::string Expand(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("%d")) != std::string::npos;) {
    text.replace(at, 2, dir);
  }
  return text;
}

// Runs `f` in a child process as the user `uid` and gives what it returns.
std::string AsUser(uid_t uid, const std::function<std::string()>& f) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (uid != geteuid() &&
        (setgroups(0, nullptr) != 0 || setgid(uid) != 0 ||
         setuid(uid) != 0)) {
      _exit(90);
    }
    const std::string result = f();
    if (write(fds[1], result.data(), result.size()) !=
        static_cast<ssize_t>(result.size())) {
      _exit(91);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string result;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
    result.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "child status " << status;
  return result;
}

TEST(KeptMode, OnlyFromOurOwnFileAndNeverDangerous) {
  const uid_t us = geteuid();
  const uid_t other = us == 65534 ? 65533 : 65534;
  struct Case {
    const char* name;
    uid_t owner;
    mode_t old;
    mode_t defaultMode;
    mode_t kept;
  };
  const Case cases[] = {
      {"our private file", us, 0600, 0644, 0600},
      {"our executable", us, 0755, 0644, 0755},
      {"set-user-ID and everyone's write dropped", us, 04777, 0644, 0755},
      {"set-group-ID and sticky dropped", us, 03755, 0644, 0755},
      {"group write beyond the default dropped", us, 0664, 0644, 0644},
      {"write the default gives is kept", us, 0664, 0664, 0664},
      {"others' write the default lacks is dropped", us, 0666, 0664, 0664},
      {"another user's file: the default", other, 04777, 0644, 0644},
      {"another user's private file: the default", other, 0600, 0640, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat st{};
    st.st_uid = c.owner;
    st.st_mode = S_IFREG | c.old;
    EXPECT_EQ(KeptMode(st, c.defaultMode), c.kept);
  }
}

// MakeFolders walks down a path and makes what is missing; the shapes a
// path can take on the way.
TEST(MakeFolders, WalksDownThroughDescriptors) {
  enum class Plant {
    kNothing,
    kOwnLink,          // link -> real
    kAbsoluteLink,     // link -> <dir>/real
    kLinkUpAndDown,    // link -> ../<dir's name>/real
    kDanglingLink,     // link -> gone
    kLoop,             // link -> link
    kFile,             // link is a regular file
    kOthersFolder,     // link is a folder of another user's (root only)
  };
  struct Case {
    const char* name;
    Plant plant;
    std::string path;   // below the test's folder
    std::string error;  // "%d" stands for the test's folder
    std::string made;   // the folder that exists afterwards, when made
  };
  const Case cases[] = {
      {"missing parents made", Plant::kNothing, "a/b/c", "", "a/b/c"},
      {"our link followed", Plant::kOwnLink, "link/new", "", "real/new"},
      {"an absolute link followed", Plant::kAbsoluteLink, "link/new", "",
       "real/new"},
      {"a link up and down again followed", Plant::kLinkUpAndDown,
       "link/x/y", "", "real/x/y"},
      {"a link to nothing is not made through", Plant::kDanglingLink, "link",
       "mkdir %d/link: file exists", ""},
      {"a link to nothing on the way", Plant::kDanglingLink, "link/new",
       "mkdir %d/link: file exists", ""},
      {"a link to itself", Plant::kLoop, "link/new",
       "open %d/link: too many levels of symbolic links", ""},
      {"a file on the way", Plant::kFile, "link/new",
       "mkdir %d/link: not a directory", ""},
      {"a file at the end", Plant::kFile, "link",
       "mkdir %d/link: not a directory", ""},
      {"nothing made in another user's folder", Plant::kOthersFolder,
       "link/new/deeper", "mkdir %d/link/new: permission denied", ""},
      {"another user's folder opened when nothing is missing",
       Plant::kOthersFolder, "link", "", "link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.plant == Plant::kOthersFolder && geteuid() != 0) {
      GTEST_LOG_(INFO) << "skipped: needs root to give a folder away";
      continue;
    }
    TempDir dir;
    const std::string d = dir.path();
    test::MakeDirs(d + "/real");
    const std::string link = d + "/link";
    switch (c.plant) {
      case Plant::kNothing: break;
      case Plant::kOwnLink: ASSERT_EQ(symlink("real", link.c_str()), 0); break;
      case Plant::kAbsoluteLink:
        ASSERT_EQ(symlink((d + "/real").c_str(), link.c_str()), 0);
        break;
      case Plant::kLinkUpAndDown:
        ASSERT_EQ(symlink(("../" + d.substr(d.rfind('/') + 1) + "/real").c_str(),
                          link.c_str()),
                  0);
        break;
      case Plant::kDanglingLink:
        ASSERT_EQ(symlink("gone", link.c_str()), 0);
        break;
      case Plant::kLoop: ASSERT_EQ(symlink("link", link.c_str()), 0); break;
      case Plant::kFile: WriteFile(link, "a file"); break;
      case Plant::kOthersFolder:
        test::MakeDirs(link);
        ASSERT_EQ(chown(link.c_str(), 65534, 65534), 0);
        break;
    }
    test::ScopedUmask mask(022);
    UniqueFd folder;
    Error err = MakeFolders(d + "/" + c.path, 0777, &folder);
    EXPECT_EQ(err.message(), Expand(c.error, d));
    EXPECT_EQ(folder.valid(), c.error.empty());
    if (c.error.empty()) {
      const std::string made = d + "/" + c.made;
      struct stat byFd, byName;
      ASSERT_EQ(fstat(folder.get(), &byFd), 0);
      ASSERT_EQ(lstat(made.c_str(), &byName), 0);
      EXPECT_EQ(byFd.st_ino, byName.st_ino);
      if (c.plant != Plant::kOthersFolder) {
        EXPECT_EQ(ModeOf(made), 0755);
      }
    }
    EXPECT_EQ(ModeOf(d + "/gone"), -1);
    EXPECT_EQ(ModeOf(d + "/real/new"), c.made == "real/new" ? 0755 : -1);
  }
}

// A link is followed only when it belongs to the one who follows it or to
// root; whoever else's it is, nothing is made through it, on whichever step
// of the way it stands.
TEST(MakeFolders, FollowsOnlyLinksOfTheirOwnOrRoots) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give links to other users";
  }
  constexpr uid_t kNone = static_cast<uid_t>(-1);
  struct Case {
    const char* name;
    uid_t runner;
    uid_t linkOwner;  // of link -> real, or of link -> hop
    uid_t hopOwner;   // of hop -> real; kNone for no hop
    bool followed;
  };
  const Case cases[] = {
      {"root follows its own link", 0, 0, kNone, true},
      {"root refuses a user's link", 0, 65534, kNone, false},
      {"a user follows root's link", 65534, 0, kNone, true},
      {"a user follows their own link", 65534, 65534, kNone, true},
      {"a user refuses another user's link", 65534, 65533, kNone, false},
      {"another user's link behind root's", 0, 0, 65534, false},
      {"root's link behind the user's own", 65534, 65534, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string d = dir.path();
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    test::MakeDirs(d + "/real");
    ASSERT_EQ(chown((d + "/real").c_str(), c.runner, c.runner), 0);
    const std::string link = d + "/link";
    const std::string hop = d + "/hop";
    ASSERT_EQ(symlink(c.hopOwner == kNone ? "real" : "hop", link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    if (c.hopOwner != kNone) {
      ASSERT_EQ(symlink("real", hop.c_str()), 0);
      ASSERT_EQ(lchown(hop.c_str(), c.hopOwner, c.hopOwner), 0);
    }
    const std::string got = AsUser(c.runner, [&] {
      UniqueFd folder;
      return MakeFolders(link + "/new", 0755, &folder).message();
    });
    // The link the path names is the one named, however deep the refusal.
    EXPECT_EQ(got, c.followed
                       ? ""
                       : "open " + link + ": link of another user's not followed");
    EXPECT_EQ(ModeOf(d + "/real/new") >= 0, c.followed);
  }
}

TEST(OpenFolderAt, OpensOrMakesWithoutFollowingLinks) {
  enum class Plant { kNothing, kFolder, kLink, kDanglingLink, kFile };
  struct Case {
    const char* name;
    Plant plant;
    bool othersParent;  // the parent belongs to another user (root only)
    std::string error;  // "%p" stands for the folder's path
  };
  const Case cases[] = {
      {"missing: made", Plant::kNothing, false, ""},
      {"a folder: opened", Plant::kFolder, false, ""},
      {"a folder in another user's: opened", Plant::kFolder, true, ""},
      {"a link to a folder", Plant::kLink, false,
       "open %p: too many levels of symbolic links"},
      {"a link to nothing", Plant::kDanglingLink, false,
       "open %p: too many levels of symbolic links"},
      {"a file", Plant::kFile, false, "mkdir %p: not a directory"},
      {"missing in another user's folder", Plant::kNothing, true,
       "mkdir %p: permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.othersParent && geteuid() != 0) {
      GTEST_LOG_(INFO) << "skipped: needs root to give a folder away";
      continue;
    }
    TempDir dir, elsewhere;
    const std::string parent = dir / "parent";
    const std::string path = parent + "/sub";
    test::MakeDirs(parent);
    switch (c.plant) {
      case Plant::kNothing: break;
      case Plant::kFolder: test::MakeDirs(path); break;
      case Plant::kLink:
        ASSERT_EQ(symlink(elsewhere.path().c_str(), path.c_str()), 0);
        break;
      case Plant::kDanglingLink:
        ASSERT_EQ(symlink((elsewhere / "none").c_str(), path.c_str()), 0);
        break;
      case Plant::kFile: WriteFile(path, "a file"); break;
    }
    if (c.othersParent) {
      ASSERT_EQ(chown(parent.c_str(), 65534, 65534), 0);
    }
    int parentFd = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(parentFd, 0);
    test::ScopedUmask mask(022);
    UniqueFd folder;
    Error err = OpenFolderAt(parentFd, "sub", path, 0777, &folder);
    close(parentFd);
    std::string error = c.error;
    if (size_t at = error.find("%p"); at != std::string::npos) {
      error.replace(at, 2, path);
    }
    EXPECT_EQ(err.message(), error);
    EXPECT_EQ(folder.valid(), error.empty());
    if (error.empty()) {
      EXPECT_EQ(ModeOf(path), 0755);
      // The descriptor is the folder at the name.
      struct stat byFd, byName;
      ASSERT_EQ(fstat(folder.get(), &byFd), 0);
      ASSERT_EQ(lstat(path.c_str(), &byName), 0);
      EXPECT_EQ(byFd.st_ino, byName.st_ino);
    } else if (c.plant == Plant::kNothing) {
      EXPECT_EQ(ModeOf(path), -1);
    }
    EXPECT_EQ(ModeOf(elsewhere / "none"), -1);
  }
}

}  // namespace
}  // namespace fsw
