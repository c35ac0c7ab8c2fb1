// -register among links and other users' folders: only the bundle itself may
// be reached through a link, a swap during the run redirects nothing, and
// nothing is made or followed where another user could have put it.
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

#include <map>
#include <string>
#include <vector>

#include "as_user.h"
#include "call_probe.h"
#include "fsync_probe.h"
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

// Every file of a folder below `dir` with its content, and every folder and
// link: what a run must leave as it was.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& rel : Tree(dir)) {
    const std::string path = dir + "/" + rel;
    struct stat st;
    lstat(path.c_str(), &st);
    files[rel] = S_ISREG(st.st_mode) ? ReadFile(path) : "";
  }
  return files;
}

// A folder holding files of the names a bundle's folders hold, standing for
// another folder of the user's that a link points to.
void FillLikeABundleFolder(const std::string& dir) {
  for (const char* name :
       {"Info.plist", "folioswitch", "fswitch.icns", "MacOS/folioswitch",
        "Resources/fswitch.icns", ".Info.plist.tmp-abc123",
        ".folioswitch.tmp-abc123", ".fswitch.icns.tmp-abc123"}) {
    test::MakeDirs(DirPath(dir + "/" + name));
    WriteFile(dir + "/" + name, std::string("the user's ") + name, 0600);
  }
}

// Only the bundle itself may be reached through a link. A link at one of its
// folders is refused before anything is written, and what it points to is
// left as it was.
TEST(RegisterHandler, RefusesLinksAtTheBundlesFolders) {
  enum class Plant { kLink, kDanglingLink, kFile };
  struct Case {
    const char* folder;  // below the bundle
    Plant plant;
    std::string error;  // "%a" stands for the bundle
    std::vector<std::string> tree;  // the bundle's afterwards
  };
  const Case cases[] = {
      {"Contents", Plant::kLink,
       "failed to create MacOS dir: open %a/Contents: too many levels of "
       "symbolic links",
       {"Contents"}},
      {"Contents/MacOS", Plant::kLink,
       "failed to create MacOS dir: open %a/Contents/MacOS: too many levels "
       "of symbolic links",
       {"Contents/", "Contents/MacOS"}},
      {"Contents/Resources", Plant::kLink,
       "failed to create Resources dir: open %a/Contents/Resources: too many "
       "levels of symbolic links",
       {"Contents/", "Contents/MacOS/", "Contents/Resources"}},
      {"Contents/MacOS", Plant::kDanglingLink,
       "failed to create MacOS dir: open %a/Contents/MacOS: too many levels "
       "of symbolic links",
       {"Contents/", "Contents/MacOS"}},
      {"Contents/Resources", Plant::kFile,
       "failed to create Resources dir: mkdir %a/Contents/Resources: not a "
       "directory",
       {"Contents/", "Contents/MacOS/", "Contents/Resources"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    TempDir work, elsewhere;
    const std::string app = RealPath(work.path()) + "/folioswitch.app";
    const std::string planted = app + "/" + c.folder;
    test::MakeDirs(DirPath(planted));
    FillLikeABundleFolder(elsewhere.path());
    const std::map<std::string, std::string> before =
        Snapshot(elsewhere.path());
    switch (c.plant) {
      case Plant::kLink:
        ASSERT_EQ(symlink(elsewhere.path().c_str(), planted.c_str()), 0);
        break;
      case Plant::kDanglingLink:
        ASSERT_EQ(symlink((elsewhere / "none").c_str(), planted.c_str()), 0);
        break;
      case Plant::kFile: WriteFile(planted, "a file"); break;
    }

    Outcome got = RegisterInChild(ChildSetup(work.path()));
    std::string error = c.error;
    error.replace(error.find("%a"), 2, app);
    EXPECT_EQ(got.error, error);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.leakedDescriptors, "");
    EXPECT_PRED_FORMAT2(test::SameFiles, Snapshot(elsewhere.path()), before);
    EXPECT_EQ(Tree(app), c.tree);  // links listed, not entered
    struct stat st;
    ASSERT_EQ(lstat(planted.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), c.plant != Plant::kFile);
  }
}

TEST(RegisterHandler, TheBundleItselfMayBeALink) {
  TempDir work, elsewhere;
  const std::string app = RealPath(work.path()) + "/folioswitch.app";
  ASSERT_EQ(symlink(elsewhere.path().c_str(), app.c_str()), 0);
  Outcome got = RegisterInChild(ChildSetup(work.path()));
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.out, ExpectedInstructions(app));
  EXPECT_EQ(Tree(elsewhere.path()), kBundleTree);
}

// Whoever can write in the bundle's folders may swap a name for a link while
// the run goes on (here: when the new executable is first flushed). The run
// keeps writing through the descriptors it holds, so nothing reaches the
// link's target.
TEST(RegisterHandler, SwapsDuringTheRunRedirectNothing) {
  enum class Swap { kNewExecutable, kResources, kContents };
  struct Case {
    const char* name;
    Swap swap;
  };
  const Case cases[] = {
      {"the executable's new file for a link to the user's file",
       Swap::kNewExecutable},
      {"Contents/Resources for a link", Swap::kResources},
      {"Contents for a link", Swap::kContents},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work, elsewhere;
    const std::string app = RealPath(work.path()) + "/folioswitch.app";
    const std::string victim = elsewhere / "id_rsa";
    FillLikeABundleFolder(elsewhere.path());
    WriteFile(victim, "the user's key", 0600);
    const std::map<std::string, std::string> before =
        Snapshot(elsewhere.path());

    auto swap = [&, swapped = false](int) mutable {
      if (swapped) return;
      swapped = true;
      std::string from;
      if (c.swap == Swap::kNewExecutable) {
        const std::string macos = app + "/Contents/MacOS";
        for (const std::string& name : Tree(macos)) {
          if (name.starts_with(".folioswitch.tmp-")) from = macos + "/" + name;
        }
        if (from.empty()) _exit(96);
        if (rename(from.c_str(), (app + "/stolen").c_str()) != 0) _exit(97);
        if (symlink(victim.c_str(), from.c_str()) != 0) _exit(98);
        return;
      }
      from = app +
             (c.swap == Swap::kResources ? "/Contents/Resources" : "/Contents");
      if (rename(from.c_str(), (from + ".moved").c_str()) != 0) _exit(97);
      if (symlink(elsewhere.path().c_str(), from.c_str()) != 0) _exit(98);
    };
    Outcome got = RegisterInChild(
        ChildSetup(work.path()).Prepare([&] { test::BeforeFsync(swap); }));
    EXPECT_EQ(got.error, "");
    EXPECT_PRED_FORMAT2(test::SameFiles, Snapshot(elsewhere.path()), before);
    EXPECT_EQ(ModeOf(victim), 0600);
    if (c.swap == Swap::kResources) {
      EXPECT_PRED_FORMAT2(
          test::SameBytes,
          ReadFile(app + "/Contents/Resources.moved/fswitch.icns"), kIcon);
    }
    if (c.swap == Swap::kContents) {
      EXPECT_PRED_FORMAT2(test::SameBytes,
                          ReadFile(app + "/Contents.moved/Info.plist"),
                          ShippedPlist());
    }
  }
}

// Run as root with another user's HOME (which sudo can leave), -register
// makes nothing in that user's folders: a candidate whose nearest existing
// folder is not ours fails as an unwritable one does, and so do a folder
// that would be made, and a file that would be created, in another user's
// bundle.
TEST(RegisterHandler, MakesNothingInOtherUsersFolders) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give folders away";
  struct Case {
    const char* name;
    bool removeCwd;
    bool othersCwd;
    enum { kNone, kOthers, kOurs } desktop;
    bool othersBundle;  // an empty folioswitch.app of another user's in cwd
    // "%w" stands for the working directory, "%h" for HOME. An empty error
    // means success with the bundle at `bundle`.
    std::string error;
    std::string bundle;
    bool othersFolders = false;  // and its three folders, all another user's
  };
  const Case cases[] = {
      {"deleted working directory, no Desktop", true, false, Case::kNone, false,
       "could not create app bundle in candidate locations: mkdir "
       "%h/Desktop: permission denied",
       ""},
      {"another user's working directory and Desktop", false, true,
       Case::kOthers, false,
       "could not create app bundle in candidate locations: mkdir "
       "%h/Desktop/folioswitch.app: permission denied",
       ""},
      {"our own Desktop in another user's home", false, true, Case::kOurs,
       false, "", "%h/Desktop/folioswitch.app"},
      {"another user's bundle", false, false, Case::kNone, true,
       "failed to create MacOS dir: mkdir %w/folioswitch.app/Contents: "
       "permission denied",
       ""},
      {"another user's bundle with its folders", false, false, Case::kNone,
       true,
       "failed to copy executable into app bundle: create file in "
       "%w/folioswitch.app/Contents/MacOS: permission denied",
       "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const std::string work = RealPath(root.path()) + "/work";
    const std::string home = RealPath(root.path()) + "/home";
    test::MakeDirs(work);
    test::MakeDirs(home);
    if (c.desktop != Case::kNone) test::MakeDirs(home + "/Desktop");
    if (c.othersBundle) test::MakeDirs(work + "/folioswitch.app");
    if (c.othersFolders) {
      test::MakeDirs(work + "/folioswitch.app/Contents/MacOS");
      test::MakeDirs(work + "/folioswitch.app/Contents/Resources");
    }
    for (const std::string& path :
         {home, home + "/Desktop", work + "/folioswitch.app",
          work + "/folioswitch.app/Contents",
          work + "/folioswitch.app/Contents/MacOS",
          work + "/folioswitch.app/Contents/Resources"}) {
      if (Exists(path) &&
          !(c.desktop == Case::kOurs && path == home + "/Desktop")) {
        ASSERT_EQ(chown(path.c_str(), test::kNobody, test::kNobody), 0);
      }
    }
    if (c.othersCwd) {
      ASSERT_EQ(chown(work.c_str(), test::kNobody, test::kNobody), 0);
    }
    auto expand = [&](const std::string& s) {
      return test::ReplaceAll(test::ReplaceAll(s, "%w", work), "%h", home);
    };
    const std::vector<std::string> homeBefore = Tree(home);
    const std::vector<std::string> workBefore = Tree(work);

    ChildSetup setup(work);
    setup.Home(home);
    if (c.removeCwd) setup.RemoveCwd();
    Outcome got = RegisterInChild(setup);
    ExpectOutcome(got, expand(c.error), expand(c.bundle));
    if (!c.error.empty()) {
      EXPECT_EQ(Tree(home), homeBefore);
    }
    if (!c.removeCwd) {
      EXPECT_EQ(Tree(work), workBefore);
    }
  }
}

// Run as root among another user's folders, -register follows a link only
// when it is root's own: another user's link at the bundle's name, at the
// Desktop or on the way fails that candidate, and names the link.
TEST(RegisterHandler, FollowsOnlyLinksOfItsOwnOrRoots) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give links away";
  constexpr uid_t kRoot = 0, kUser = test::kNobody;
  struct Case {
    const char* name;
    std::optional<uid_t> bundleLink;   // work/folioswitch.app -> app
    std::optional<uid_t> desktopLink;  // home/Desktop -> desk
    uid_t homeOwner;
    bool homeKnown;
    bool homeThroughRootsLink;  // HOME is named through homes -> .
    // "%w" stands for the working directory, "%h" for HOME. An empty error
    // means success with the bundle at `bundle`.
    std::string error;
    std::string bundle;
  };
  const Case cases[] = {
      {"another user's link at the bundle's name", kUser, std::nullopt, kRoot,
       false, false,
       "could not create app bundle in candidate locations: open "
       "%w/folioswitch.app: link of another user's not followed",
       ""},
      {"another user's link at the bundle's name, then the Desktop", kUser,
       std::nullopt, kRoot, true, false, "", "%h/Desktop/folioswitch.app"},
      {"another user's Desktop link", std::nullopt, kUser, kUser, true, false,
       "could not create app bundle in candidate locations: open %h/Desktop: "
       "link of another user's not followed",
       ""},
      {"root's Desktop link", std::nullopt, kRoot, kRoot, true, false, "",
       "%h/Desktop/folioswitch.app"},
      {"root's link on the way to the home", std::nullopt, std::nullopt,
       kRoot, true, true, "", "%h/Desktop/folioswitch.app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const std::string base = RealPath(root.path());
    const std::string work = base + "/work";
    const std::string app = base + "/app";    // root's application
    const std::string desk = base + "/desk";  // a folder of root's
    test::MakeDirs(work);
    test::MakeDirs(app + "/Contents");
    test::MakeDirs(desk);
    WriteFile(app + "/Contents/Info.plist", "root's application", 0644);
    std::string home = base + "/home";
    test::MakeDirs(home);
    ASSERT_EQ(chown(home.c_str(), c.homeOwner, c.homeOwner), 0);
    if (c.homeThroughRootsLink) {
      ASSERT_EQ(symlink(".", (base + "/homes").c_str()), 0);
      home = base + "/homes/home";
    }
    if (c.bundleLink) {
      const std::string link = work + "/folioswitch.app";
      ASSERT_EQ(symlink(app.c_str(), link.c_str()), 0);
      ASSERT_EQ(lchown(link.c_str(), *c.bundleLink, *c.bundleLink), 0);
    }
    if (c.desktopLink) {
      const std::string link = base + "/home/Desktop";
      ASSERT_EQ(symlink(desk.c_str(), link.c_str()), 0);
      ASSERT_EQ(lchown(link.c_str(), *c.desktopLink, *c.desktopLink), 0);
    }
    auto expand = [&](const std::string& s) {
      return test::ReplaceAll(test::ReplaceAll(s, "%w", work), "%h", home);
    };

    ChildSetup setup(work);
    // The working directory takes no bundle unless a link stands there.
    if (!c.bundleLink) setup.RemoveCwd();
    if (c.homeKnown) setup.Home(home);
    Outcome got = RegisterInChild(setup);
    ExpectOutcome(got, expand(c.error), expand(c.bundle));
    EXPECT_EQ(Tree(app), (std::vector<std::string>{"Contents/",
                                                   "Contents/Info.plist"}));
    EXPECT_EQ(ReadFile(app + "/Contents/Info.plist"), "root's application");
    // Only root's link leads there.
    EXPECT_EQ(Tree(desk).empty(), c.desktopLink != kRoot);
  }
}

// The folders on the way are made in the folder whose owner was checked,
// through its descriptor: the home swapped for a link just before its
// Desktop is made sends nothing through the link.
TEST(RegisterHandler, FoldersAreMadeWhereTheyWereChecked) {
  TempDir root, elsewhere;
  const std::string base = RealPath(root.path());
  const std::string work = base + "/work";
  const std::string home = base + "/home";
  test::MakeDirs(work);
  test::MakeDirs(home);
  auto swap = [&, swapped = false](const std::string& name) mutable {
    if (swapped || !name.ends_with("Desktop")) return;
    swapped = true;
    if (rename(home.c_str(), (home + ".moved").c_str()) != 0) _exit(97);
    if (symlink(elsewhere.path().c_str(), home.c_str()) != 0) _exit(98);
  };
  Outcome got = RegisterInChild(ChildSetup(work).RemoveCwd().Home(home).Prepare(
      [&] { test::BeforeMkdir(swap); }));
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(Tree(elsewhere.path()), std::vector<std::string>());
  EXPECT_EQ(Tree(home + ".moved/Desktop/folioswitch.app"), kBundleTree);
}

}  // namespace
}  // namespace fsw
