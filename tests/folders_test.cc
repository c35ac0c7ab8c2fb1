// The walks down paths and the one step that opens or makes folders: links
// read from the link itself and followed as the trust rule allows, folders
// made only where the caller's policy allows.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "as_user.h"
#include "call_probe.h"
#include "test_util.h"
#include "util/files.h"
#include "util/folders.h"

namespace fsw {
namespace {

using test::AsUser;
using test::kNobody;
using test::ModeOf;
using test::Opened;
using test::TempDir;
using test::WriteFile;

// `text` with every "%d" replaced by `dir`.
std::string Expand(std::string text, const std::string& dir) {
  return test::ReplaceAll(std::move(text), "%d", dir);
}

// What a planted name is, for the tables below.
enum class Plant {
  kNothing,
  kOwnLink,        // link -> real
  kAbsoluteLink,   // link -> <dir>/real
  kLinkUpAndDown,  // link -> ../<dir's name>/real
  kDanglingLink,   // link -> gone
  kLoop,           // link -> link
  kFile,           // link is a regular file
  kOthersFolder,   // link is a folder of another user's (root only)
};

struct WalkCase {
  const char* name;
  Plant plant;
  std::string path;   // below the test's folder
  std::string error;  // "%d" stands for the test's folder
  std::string made;   // the folder that exists afterwards, when made
};

// Plants `c.plant`, makes the folders of `c.path` and checks the outcome.
void CheckMakeFolders(const WalkCase& c) {
  SCOPED_TRACE(c.name);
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
      ASSERT_EQ(chown(link.c_str(), kNobody, kNobody), 0);
      break;
  }
  test::ScopedUmask mask(022);
  Folder folder;
  Error err = MakeFolders(Opened(d), c.path, 0777, Owner::kAnyone, &folder);
  EXPECT_EQ(err.message(), Expand(c.error, d));
  EXPECT_EQ(folder.fd.valid(), c.error.empty());
  if (c.error.empty()) {
    const std::string made = d + "/" + c.made;
    EXPECT_EQ(folder.path, d + "/" + c.path);
    struct stat byFd, byName;
    ASSERT_EQ(fstat(folder.fd.get(), &byFd), 0);
    ASSERT_EQ(lstat(made.c_str(), &byName), 0);
    EXPECT_EQ(byFd.st_ino, byName.st_ino);
    if (c.plant != Plant::kOthersFolder) {
      EXPECT_EQ(ModeOf(made), 0755);
    }
  }
  EXPECT_EQ(ModeOf(d + "/gone"), -1);
  EXPECT_EQ(ModeOf(d + "/real/new"), c.made == "real/new" ? 0755 : -1);
}

// MakeFolders walks down a path and makes what is missing; the shapes a
// path can take on the way.
TEST(MakeFolders, WalksDownThroughDescriptors) {
  const WalkCase cases[] = {
      {"missing parents made", Plant::kNothing, "a/b/c", "", "a/b/c"},
      {"our link followed", Plant::kOwnLink, "link/new", "", "real/new"},
      {"an absolute link followed", Plant::kAbsoluteLink, "link/new", "",
       "real/new"},
      {"a link up and down again followed", Plant::kLinkUpAndDown, "link/x/y",
       "", "real/x/y"},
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
  };
  for (const WalkCase& c : cases) CheckMakeFolders(c);
}

TEST(MakeFolders, InAnotherUsersFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  const WalkCase cases[] = {
      {"nothing made in another user's folder", Plant::kOthersFolder,
       "link/new/deeper", "mkdir %d/link/new: permission denied", ""},
      {"another user's folder opened when nothing is missing",
       Plant::kOthersFolder, "link", "", "link"},
  };
  for (const WalkCase& c : cases) CheckMakeFolders(c);
}

// A link is followed only when it belongs to the one who follows it or to
// root, and stands in a folder that nobody else can write; whatever else it
// is, nothing is made through it, on whichever step of the way it stands.
TEST(MakeFolders, FollowsOnlyTrustedLinks) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give links and folders to other users";
  }
  constexpr uid_t kNone = static_cast<uid_t>(-1);
  constexpr uid_t kHer = kNobody - 1;  // another user still
  const std::string othersLink = ": link of another user's not followed";
  const std::string othersFolder =
      ": link in a folder of another user's not followed";
  const std::string openFolder =
      ": link in a folder that others can write not followed";
  struct Case {
    const char* name;
    uid_t runner;
    uid_t linkOwner;    // of link -> real, or of link -> hop
    uid_t hopOwner;     // of hop -> real; kNone for no hop
    uid_t folderOwner;  // of the folder the links stand in
    mode_t folderMode;
    std::string error;  // after "open <link>"; empty when followed
  };
  const Case cases[] = {
      {"root follows its own link", 0, 0, kNone, 0, 0755, ""},
      {"root refuses a user's link", 0, kNobody, kNone, 0, 0755, othersLink},
      {"a user follows root's link", kNobody, 0, kNone, 0, 0755, ""},
      {"a user follows their own link", kNobody, kNobody, kNone, 0, 0755, ""},
      {"a user refuses another user's link", kNobody, kHer, kNone, 0, 0755,
       othersLink},
      {"another user's link behind root's", 0, 0, kNobody, 0, 0755, othersLink},
      {"root's link behind the user's own", kNobody, kNobody, 0, 0, 0755, ""},
      // Where the link stands: she may rename root's link to the name we
      // look for.
      {"root refuses its link in a user's folder", 0, 0, kNone, kNobody, 0755,
       othersFolder},
      {"a user refuses root's link in another user's folder", kNobody, 0, kNone,
       kHer, 0755, othersFolder},
      {"a user follows root's link in their own folder", kNobody, 0, kNone,
       kNobody, 0755, ""},
      {"root refuses its link in a folder others can write", 0, 0, kNone, 0,
       0777, openFolder},
      {"a user refuses root's link in a folder their group can write", kNobody,
       0, kNone, 0, 0775, openFolder},
      {"root's link in a sticky folder of root's", kNobody, 0, kNone, 0, 01777,
       ""},
      {"the user's own link in a sticky folder of root's", kNobody, kNobody,
       kNone, 0, 01777, ""},
      {"root's link in a sticky folder of another user's", 0, 0, kNone, kNobody,
       01777, othersFolder},
      {"root's link in the user's own sticky folder", kNobody, 0, kNone,
       kNobody, 01777, openFolder},
  };
  {
    // The user must reach the cases' folders, which are made like this one.
    TempDir probe;
    ASSERT_EQ(chmod(probe.path().c_str(), 0755), 0);
    SKIP_UNLESS_CAN_ACT_AS(kNobody, probe.path());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string d = dir.path();
    ASSERT_EQ(chmod(d.c_str(), 0755), 0);
    test::MakeDirs(d + "/real");
    ASSERT_EQ(chown((d + "/real").c_str(), c.runner, c.runner), 0);
    const std::string f = d + "/f";
    test::MakeDirs(f);
    const std::string link = f + "/link";
    const std::string hop = f + "/hop";
    ASSERT_EQ(symlink(c.hopOwner == kNone ? "../real" : "hop", link.c_str()),
              0);
    ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
    if (c.hopOwner != kNone) {
      ASSERT_EQ(symlink("../real", hop.c_str()), 0);
      ASSERT_EQ(lchown(hop.c_str(), c.hopOwner, c.hopOwner), 0);
    }
    ASSERT_EQ(chown(f.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(chmod(f.c_str(), c.folderMode), 0);
    const std::string got = AsUser(c.runner, [&] {
      Folder folder;
      return MakeFolders(Opened(d), "f/link/new", 0755, Owner::kAnyone, &folder)
          .message();
    });
    // The link the path names is the one named, however deep the refusal.
    EXPECT_EQ(got, c.error.empty() ? "" : "open " + link + c.error);
    EXPECT_EQ(ModeOf(d + "/real/new") >= 0, c.error.empty());
  }
}

// OpenFolder opens what is there, and makes nothing.
TEST(OpenFolder, OpensOnlyAFolderThatIsThere) {
  const struct {
    const char* name;
    std::string path;   // "%d" stands for the test's folder
    std::string error;  // empty when opened
  } cases[] = {
      {"a folder", "%d/real", ""},
      {"a link to a folder", "%d/link", ""},
      {"a missing folder", "%d/missing",
       "open %d/missing: no such file or "
       "directory"},
      {"below a missing folder", "%d/missing/deeper",
       "open %d/missing: no such file or directory"},
      {"a file", "%d/file", "open %d/file: not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string d = dir.path();
    test::MakeDirs(d + "/real");
    ASSERT_EQ(symlink("real", (d + "/link").c_str()), 0);
    WriteFile(d + "/file", "a file");
    Folder folder;
    EXPECT_EQ(OpenFolder(Expand(c.path, d), &folder).message(),
              Expand(c.error, d));
    EXPECT_EQ(folder.fd.valid(), c.error.empty());
    if (c.error.empty()) {
      EXPECT_EQ(folder.path, Expand(c.path, d));
      struct stat byFd, byName;
      ASSERT_EQ(fstat(folder.fd.get(), &byFd), 0);
      ASSERT_EQ(stat((d + "/real").c_str(), &byName), 0);
      EXPECT_EQ(byFd.st_ino, byName.st_ino);
    }
    EXPECT_EQ(ModeOf(d + "/missing"), -1);
  }
}

// The one step, for each policy: what it opens, makes and refuses.
struct StepCase {
  const char* name;
  enum { kNothing, kFolder, kLink, kDanglingLink, kFile } plant;
  uid_t parentOwner;  // kUs, or another user (root only)
  uid_t subOwner;     // of the planted folder
  Owner owner;
  std::string error;  // "%p" stands for the folder's path, "%q" the parent's
};
constexpr uid_t kUs = static_cast<uid_t>(-1);

void CheckStep(const StepCase& c) {
  SCOPED_TRACE(c.name);
  TempDir dir, elsewhere;
  const std::string parent = dir / "parent";
  const std::string path = parent + "/sub";
  test::MakeDirs(parent);
  switch (c.plant) {
    case StepCase::kNothing: break;
    case StepCase::kFolder:
      test::MakeDirs(path);
      if (c.subOwner != kUs) {
        ASSERT_EQ(chown(path.c_str(), c.subOwner, c.subOwner), 0);
      }
      break;
    case StepCase::kLink:
      ASSERT_EQ(symlink(elsewhere.path().c_str(), path.c_str()), 0);
      break;
    case StepCase::kDanglingLink:
      ASSERT_EQ(symlink((elsewhere / "none").c_str(), path.c_str()), 0);
      break;
    case StepCase::kFile: WriteFile(path, "a file"); break;
  }
  if (c.parentOwner != kUs) {
    ASSERT_EQ(chown(parent.c_str(), c.parentOwner, c.parentOwner), 0);
  }
  const Folder parentFolder{
      UniqueFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY)), parent};
  ASSERT_TRUE(parentFolder.fd.valid());
  test::ScopedUmask mask(022);
  Folder folder;
  Error err = OpenOrMakeFolders(parentFolder, {"sub"}, 0777, c.owner, &folder);
  const std::string error =
      test::ReplaceAll(test::ReplaceAll(c.error, "%p", path), "%q", parent);
  EXPECT_EQ(err.message(), error);
  EXPECT_EQ(folder.fd.valid(), error.empty());
  if (error.empty()) {
    if (c.plant == StepCase::kNothing) {
      EXPECT_EQ(ModeOf(path), 0755);
    }
    // The descriptor is the folder at the name.
    EXPECT_EQ(folder.path, path);
    struct stat byFd, byName;
    ASSERT_EQ(fstat(folder.fd.get(), &byFd), 0);
    ASSERT_EQ(lstat(path.c_str(), &byName), 0);
    EXPECT_EQ(byFd.st_ino, byName.st_ino);
  } else if (c.plant == StepCase::kNothing) {
    EXPECT_EQ(ModeOf(path), -1);
  }
  EXPECT_EQ(ModeOf(elsewhere / "none"), -1);
}

TEST(OpenOrMakeFolders, OpensOrMakesWithoutFollowingLinks) {
  const StepCase cases[] = {
      {"missing: made", StepCase::kNothing, kUs, kUs, Owner::kAnyone, ""},
      {"missing: made, ours", StepCase::kNothing, kUs, kUs, Owner::kOurs, ""},
      {"a folder: opened", StepCase::kFolder, kUs, kUs, Owner::kAnyone, ""},
      {"a folder of ours: opened", StepCase::kFolder, kUs, kUs, Owner::kOurs,
       ""},
      {"a link to a folder", StepCase::kLink, kUs, kUs, Owner::kAnyone,
       "open %p: too many levels of symbolic links"},
      {"a link to a folder, ours", StepCase::kLink, kUs, kUs, Owner::kOurs,
       "open %p: too many levels of symbolic links"},
      {"a link to nothing", StepCase::kDanglingLink, kUs, kUs, Owner::kAnyone,
       "open %p: too many levels of symbolic links"},
      {"a file", StepCase::kFile, kUs, kUs, Owner::kAnyone,
       "mkdir %p: not a directory"},
      {"a file, ours", StepCase::kFile, kUs, kUs, Owner::kOurs,
       "mkdir %p: not a directory"},
  };
  for (const StepCase& c : cases) CheckStep(c);
}

TEST(OpenOrMakeFolders, InAnotherUsersFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
  const StepCase cases[] = {
      {"a folder in another user's: opened", StepCase::kFolder, kNobody, kUs,
       Owner::kAnyone, ""},
      {"missing in another user's folder", StepCase::kNothing, kNobody, kUs,
       Owner::kAnyone, "mkdir %p: permission denied"},
      {"ours: the folder it starts in is another user's", StepCase::kFolder,
       kNobody, kUs, Owner::kOurs, "%q is not a folder of ours"},
      {"ours: nothing made in another user's folder", StepCase::kNothing,
       kNobody, kUs, Owner::kOurs, "%q is not a folder of ours"},
      {"another user's folder: entered", StepCase::kFolder, kUs, kNobody,
       Owner::kAnyone, ""},
      {"ours: another user's folder refused", StepCase::kFolder, kUs, kNobody,
       Owner::kOurs, "%p is not a folder of ours"},
  };
  for (const StepCase& c : cases) CheckStep(c);
}

// A folder that another run makes between our look and our mkdirat is taken
// as it is, and judged as any folder that was there.
TEST(OpenOrMakeFolders, TakesWhatAnotherRunMadeMeanwhile) {
  enum class Meanwhile { kFolder, kFile, kLink };
  struct Case {
    const char* name;
    Meanwhile made;
    std::string error;  // "%p" stands for the folder's path
  } cases[] = {
      {"a folder: opened", Meanwhile::kFolder, ""},
      {"a file: not a folder", Meanwhile::kFile, "mkdir %p: not a directory"},
      {"a link: not followed", Meanwhile::kLink,
       "open %p: too many levels of symbolic links"},
  };
  for (const Owner owner : {Owner::kAnyone, Owner::kOurs}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TempDir dir;
      const std::string path = dir / "sub";
      bool made = false;
      test::BeforeMkdir([&](const std::string& name) {
        if (made || name != "sub") return;
        made = true;
        switch (c.made) {
          case Meanwhile::kFolder:
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            break;
          case Meanwhile::kFile: WriteFile(path, "a file"); break;
          case Meanwhile::kLink:
            ASSERT_EQ(symlink(dir.path().c_str(), path.c_str()), 0);
            break;
        }
      });
      Folder folder;
      Error err =
          OpenOrMakeFolders(Opened(dir.path()), {"sub"}, 0755, owner, &folder);
      test::BeforeMkdir({});
      EXPECT_TRUE(made);
      EXPECT_EQ(err.message(), test::ReplaceAll(c.error, "%p", path));
      EXPECT_EQ(folder.fd.valid(), c.error.empty());
      // Taken as it was made, not made again.
      if (c.made == Meanwhile::kFolder) {
        EXPECT_EQ(ModeOf(path), 0700);
      }
    }
  }
}

// A folder of root's is not the running user's, however open: run as a
// user, nothing is made nor created in it. Root cannot tell the two apart,
// so the rule is run by a user.
TEST(OpenOrMakeFolders, RootsFolderIsNotAUsers) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to make a folder of root's that a user can "
                    "write";
  }
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string open = dir / "open";  // root's, anyone may write in it
  test::MakeDirs(open);
  ASSERT_EQ(chmod(open.c_str(), 0777), 0);
  SKIP_UNLESS_CAN_ACT_AS(kNobody, open);
  const std::string got = AsUser(kNobody, [&] {
    std::string out;
    Folder folder;
    out += MakeFolders(Opened(dir.path()), "open/made", 0755, Owner::kAnyone,
                       &folder)
               .message() +
           "\n";
    out +=
        OpenOrMakeFolders(Opened(open), {"ours"}, 0700, Owner::kOurs, &folder)
            .message() +
        "\n";
    FileReplacement replacement;
    out += replacement.Begin(Opened(open), "file", 0644).message() + "\n";
    return out;
  });
  EXPECT_EQ(got, "mkdir " + open + "/made: permission denied\n" + open +
                     " is not a folder of ours\n" + "create file in " + open +
                     ": permission denied\n");
  EXPECT_EQ(ModeOf(open + "/made"), -1);
  EXPECT_EQ(ModeOf(open + "/ours"), -1);
  EXPECT_EQ(ModeOf(open + "/file"), -1);
}

// Puts a link to `target` in place of `name` in `dir`, by rename, owned by
// `owner` where the running user may give it away.
void SwapLink(const std::string& dir, const std::string& name,
              const std::string& target, uid_t owner) {
  const std::string temp = dir + "/." + name + ".new";
  unlink(temp.c_str());
  ASSERT_EQ(symlink(target.c_str(), temp.c_str()), 0);
  if (geteuid() == 0) {
    ASSERT_EQ(lchown(temp.c_str(), owner, owner), 0);
  }
  ASSERT_EQ(rename(temp.c_str(), (dir + "/" + name).c_str()), 0);
}

// The two ways a link is read: through its own descriptor, or by name
// between two looks, as on a system that cannot read it through its
// descriptor (macOS 12).
enum class Reading { kThroughDescriptor, kByName };

// Makes every walk read links the way given while it lives.
class ScopedLinkReading {
 public:
  explicit ScopedLinkReading(Reading how) {
    test::ReadLinksByNameOnly(how == Reading::kByName);
  }
  ~ScopedLinkReading() { test::ReadLinksByNameOnly(false); }
  ScopedLinkReading(const ScopedLinkReading&) = delete;
  ScopedLinkReading& operator=(const ScopedLinkReading&) = delete;
};

const char* Named(Reading how) {
  return how == Reading::kThroughDescriptor ? "through its descriptor"
                                            : "between two looks";
}

// Whether the system reads a link through its descriptor (macOS 12 reads
// it between two looks even when asked otherwise: it has no freadlink).
#if defined(__linux__)
constexpr bool kReadsThroughDescriptor = true;
#else
const bool kReadsThroughDescriptor = dlsym(RTLD_NEXT, "freadlink") != nullptr;
#endif

// A link's owner and what it holds come from the same link, when another
// takes its name between the look at the owner and the read: through the
// descriptor, the link looked at; between two looks, the one put in its
// place, looked at again.
TEST(LookAtEntry, ReadsTheLinkWhoseOwnerWasChecked) {
  for (const Reading how : {Reading::kThroughDescriptor, Reading::kByName}) {
    SCOPED_TRACE(Named(how));
    ScopedLinkReading reading(how);
    TempDir dir;
    const uid_t hers = geteuid() == 0 ? kNobody : geteuid();
    SwapLink(dir.path(), "link", "good", geteuid());
    struct stat first;
    ASSERT_EQ(lstat((dir / "link").c_str(), &first), 0);
    bool swapped = false, byName = false;
    test::BeforeReadlink([&](const std::string& name) {
      byName |= !name.empty();
      if (swapped) return;
      swapped = true;
      SwapLink(dir.path(), "link", "elsewhere", hers);
    });
    UniqueFd dirFd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    struct stat st;
    std::string target;
    const int err = LookAtEntry(dirFd.get(), "link", &st, &target);
    test::BeforeReadlink({});
    ASSERT_EQ(err, 0);
    EXPECT_TRUE(swapped);
    EXPECT_EQ(byName, how == Reading::kByName || !kReadsThroughDescriptor);
    struct stat now;
    ASSERT_EQ(lstat((dir / "link").c_str(), &now), 0);
    if (!byName) {
      EXPECT_EQ(target, "good");
      EXPECT_EQ(st.st_ino, first.st_ino);
    } else {
      EXPECT_EQ(target, "elsewhere");
      EXPECT_EQ(st.st_ino, now.st_ino);
      EXPECT_EQ(st.st_uid, hers);
    }
    EXPECT_EQ(static_cast<size_t>(st.st_size), target.size());
  }
}

// `st` with the identity, type and mode and times of `as`.
void Disguise(struct stat* st, const struct stat& as) {
  st->st_dev = as.st_dev;
  st->st_ino = as.st_ino;
  st->st_mode = as.st_mode;
#if defined(__APPLE__)
  st->st_ctimespec = as.st_ctimespec;
  st->st_mtimespec = as.st_mtimespec;
#else
  st->st_ctim = as.st_ctim;
  st->st_mtim = as.st_mtim;
#endif
}

// A link put in the place of the one looked at, between the two looks of a
// read by name, may get the inode that the old one freed, within one tick of
// a coarse clock or of a file system that keeps times to the second: its
// identity and times are the old one's, and only its owner or its size tells
// it apart. This system gives every change a time of its own, so the second
// look is shown such a link: the identity and times of the first, the owner
// and size of the one put in its place. It is looked at again, and what is
// given is the link that was read, with its owner.
void ExpectToldApart(uid_t owner, const std::string& content) {
  ScopedLinkReading reading(Reading::kByName);
  TempDir dir;
  SwapLink(dir.path(), "link", "good", geteuid());
  struct stat first;
  ASSERT_EQ(lstat((dir / "link").c_str(), &first), 0);
  bool swapped = false, disguised = false;
  test::BeforeReadlink([&](const std::string&) {
    if (swapped) return;
    swapped = true;
    SwapLink(dir.path(), "link", content, owner);
  });
  test::AfterFstatat([&](const std::string& name, struct stat* st) {
    if (!swapped || disguised || name != "link") return;
    disguised = true;
    Disguise(st, first);
  });
  UniqueFd dirFd(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
  struct stat st;
  std::string target;
  const int err = LookAtEntry(dirFd.get(), "link", &st, &target);
  test::BeforeReadlink({});
  test::AfterFstatat({});
  ASSERT_EQ(err, 0);
  EXPECT_TRUE(disguised) << "no second look by name";
  EXPECT_EQ(target, content);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(static_cast<size_t>(st.st_size), target.size());
}

TEST(LookAtEntry, TellsALinkAtTheSameInodeByItsSize) {
  ExpectToldApart(geteuid(), "elsewhere");
}

TEST(LookAtEntry, TellsALinkAtTheSameInodeByItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link away";
  ExpectToldApart(kNobody, "evil");  // as long as "good"
}

// A racer swaps root's link for hers, over and over, while the walks go
// down through its name: no walk gets through to her folder behind root's
// link, whichever way links are read.
TEST(OpenFolder, NoSwappedLinkGetsThrough) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give a link to another user";
  }
  constexpr int kWalks = 20000;
  for (const Reading how : {Reading::kThroughDescriptor, Reading::kByName}) {
    SCOPED_TRACE(Named(how));
    ScopedLinkReading reading(how);
    TempDir dir;
    const std::string d = dir.path();
    test::MakeDirs(d + "/roots");
    test::MakeDirs(d + "/hers");
    ASSERT_EQ(chown((d + "/hers").c_str(), kNobody, kNobody), 0);
    struct stat hersSt;
    ASSERT_EQ(stat((d + "/hers").c_str(), &hersSt), 0);
    SwapLink(d, "link", "roots", 0);
    std::atomic<bool> stop{false};
    std::thread racer([&] {
      // Of differing lengths, so that a link reused at the same inode still
      // tells them apart.
      for (bool roots = false; !stop; roots = !roots) {
        SwapLink(d, "link", roots ? "roots" : "./hers", roots ? 0 : kNobody);
      }
    });
    int through = 0, followed = 0;
    for (int i = 0; i < kWalks; ++i) {
      Folder folder;
      if (OpenFolder(d + "/link", &folder)) continue;
      struct stat st;
      if (fstat(folder.fd.get(), &st) != 0) continue;
      ++followed;
      if (st.st_ino == hersSt.st_ino && st.st_dev == hersSt.st_dev) ++through;
    }
    stop = true;
    racer.join();
    EXPECT_EQ(through, 0) << "of " << kWalks << " walks";
    // The race was run: some walks went through root's link.
    EXPECT_GT(followed, 0);
  }
}

}  // namespace
}  // namespace fsw
