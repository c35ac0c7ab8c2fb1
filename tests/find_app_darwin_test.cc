#include "find_app_darwin.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "as_user.h"
#include "test_util.h"

namespace fsw {
namespace {

using test::MakeDirs;
using test::TempDir;
using test::WriteFile;

// How one entry of the applications folder is made.
enum class Kind {
  kRelease,        // folder holding the application bundle (a folder)
  kEmptyFolder,    // folder without the application
  kAppFile,        // folder whose application is a plain file
  kAppLink,        // folder whose application links to a bundle elsewhere
  kDanglingApp,    // folder whose application links to nothing
  kLinkedFolder,   // the folder itself is a link to a whole release elsewhere
  kPlainFile,      // a plain file where the folder would be
};

// Makes `name` in `apps` as `kind` says; `elsewhere` holds link targets.
void MakeEntry(const std::string& apps, const std::string& elsewhere,
               const std::string& name, Kind kind) {
  std::string folder = apps + "/" + name;
  std::string app = folder + "/" + name + ".app";
  switch (kind) {
    case Kind::kRelease:
      MakeDirs(app + "/Contents");
      break;
    case Kind::kEmptyFolder:
      MakeDirs(folder);
      break;
    case Kind::kAppFile:
      MakeDirs(folder);
      WriteFile(app, "");
      break;
    case Kind::kAppLink:
      MakeDirs(folder);
      MakeDirs(elsewhere + "/Real.app/Contents");
      ASSERT_EQ(symlink((elsewhere + "/Real.app").c_str(), app.c_str()), 0);
      break;
    case Kind::kDanglingApp:
      MakeDirs(folder);
      ASSERT_EQ(symlink((elsewhere + "/Missing.app").c_str(), app.c_str()), 0);
      break;
    case Kind::kLinkedFolder:
      MakeDirs(elsewhere + "/" + name + "/" + name + ".app");
      ASSERT_EQ(symlink((elsewhere + "/" + name).c_str(), folder.c_str()), 0);
      break;
    case Kind::kPlainFile:
      WriteFile(folder, "");
      break;
  }
}

struct EntryCase {
  const char* name;
  Kind kind;
  uint32_t major;  // the entry expected, or 0 for none
  // Why it is passed over, as Described gives it; "" when it is taken or not
  // named like a release.
  const char* passedOver = "";
};

// "not a folder", "ignore word beta", "unknown release", "no application".
std::string Described(const PassedOver& p) {
  switch (p.why) {
    case PassedOver::Why::kNotAFolder: return "not a folder";
    case PassedOver::Why::kIgnoreWord:
      return "ignore word " + std::string(ignoreKeywords.at(p.word));
    case PassedOver::Why::kUnknownRelease: return "unknown release";
    case PassedOver::Why::kNoApplication: return "no application";
  }
  return "?";
}

TEST(FindAllInstalledVersions, OneEntry) {
  const EntryCase cases[] = {
      {"Adobe InDesign 2024", Kind::kRelease, 19, ""},
      {"Adobe InDesign CC 2019", Kind::kRelease, 14, ""},
      {"Adobe InDesign CS", Kind::kRelease, 3, ""},
      {"Adobe InDesign CS6", Kind::kRelease, 8, ""},
      {"Adobe InDesign 2024", Kind::kEmptyFolder, 0, "no application"},
      {"Adobe InDesign 2024", Kind::kAppFile, 19, ""},
      {"Adobe InDesign 2024", Kind::kAppLink, 19, ""},
      {"Adobe InDesign 2024", Kind::kDanglingApp, 0, "no application"},
      {"Adobe InDesign 2024", Kind::kLinkedFolder, 0, "not a folder"},
      {"Adobe InDesign 2024", Kind::kPlainFile, 0, "not a folder"},
      {"Adobe InDesign Server 2024", Kind::kRelease, 0, "ignore word server"},
      {"Adobe InDesign 2025 (Prerelease)", Kind::kRelease, 0,
       "ignore word prerelease"},
      {"Adobe InDesign 2024 Debug", Kind::kRelease, 0, "ignore word debug"},
      {"Adobe InDesign 2024 BETA", Kind::kRelease, 0, "ignore word beta"},
      {"Adobe InDesign 2024 sErVeR", Kind::kRelease, 0, "ignore word server"},
      {"Adobe InDesign", Kind::kRelease, 0, ""},
      {"Adobe InDesign2024", Kind::kRelease, 0, ""},
      {"adobe indesign 2024", Kind::kRelease, 0, ""},
      {"ADOBE INDESIGN 2024", Kind::kRelease, 0, ""},
      {"Adobe InDesign cc 2019", Kind::kRelease, 0, "unknown release"},
      {"Adobe InDesign 2024 ", Kind::kRelease, 0, "unknown release"},
      {"Adobe InDesign  2024", Kind::kRelease, 0, "unknown release"},
      {"Adobe InDesign ", Kind::kRelease, 0, "unknown release"},
      {"Adobe InDesign 2030", Kind::kRelease, 0, "unknown release"},
      {"Adobe InDesign 19", Kind::kRelease, 0, "unknown release"},
  };
  for (const EntryCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.name + "\" kind " +
                 std::to_string(static_cast<int>(c.kind)));
    TempDir tmp;
    std::string apps = tmp / "Applications";
    MakeDirs(apps);
    MakeDirs(tmp / "elsewhere");
    MakeEntry(apps, tmp / "elsewhere", c.name, c.kind);

    InstalledVersions found;
    std::vector<PassedOver> passedOver;
    Error err = findAllInstalledVersions(&found, apps, &passedOver);
    ASSERT_FALSE(err) << err.message();
    InstalledVersions want;
    if (c.major != 0) {
      want[c.major] =
          apps + "/" + c.name + "/" + c.name + ".app";
    }
    EXPECT_EQ(found, want);
    if (*c.passedOver == '\0') {
      EXPECT_TRUE(passedOver.empty());
    } else {
      ASSERT_EQ(passedOver.size(), 1u);
      EXPECT_EQ(passedOver[0].name, c.name);
      EXPECT_EQ(Described(passedOver[0]), c.passedOver);
    }
  }
}

TEST(FindAllInstalledVersions, ReleasesSideBySide) {
  struct Entry {
    const char* name;
    Kind kind;
  };
  const Entry entries[] = {
      {"Adobe InDesign 2023", Kind::kRelease},
      {"Adobe InDesign 2025", Kind::kAppLink},
      {"Adobe InDesign CC 2019", Kind::kRelease},
      {"Adobe InDesign CS6", Kind::kAppFile},
      {"Adobe InDesign 2024", Kind::kEmptyFolder},
      {"Adobe InDesign Server 2022", Kind::kRelease},
      {"Adobe Photoshop 2024", Kind::kRelease},
      {"Adobe InDesign 2021", Kind::kPlainFile},
      {"Utilities", Kind::kEmptyFolder},
  };
  const InstalledVersions::key_type majors[] = {18, 20, 14, 8};

  // The same entries made in two orders, so the folders list differently.
  TempDir tmp;
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "made in reverse" : "made in order");
    std::string apps = tmp / (reversed ? "reversed" : "inorder");
    std::string elsewhere = apps + "-elsewhere";
    MakeDirs(apps);
    MakeDirs(elsewhere);
    for (size_t i = 0; i < std::size(entries); ++i) {
      const Entry& e = entries[reversed ? std::size(entries) - 1 - i : i];
      MakeEntry(apps, elsewhere, e.name, e.kind);
    }

    InstalledVersions want;
    for (size_t i = 0; i < std::size(majors); ++i) {
      want[majors[i]] = apps + "/" + entries[i].name + "/" +
                        entries[i].name + ".app";
    }
    InstalledVersions found;
    Error err = findAllInstalledVersions(&found, apps);
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(found, want);
  }
}

TEST(FindAllInstalledVersions, EmptyFolder) {
  TempDir tmp;
  InstalledVersions found = {{19, "left over"}};
  Error err = findAllInstalledVersions(&found, tmp.path());
  ASSERT_FALSE(err) << err.message();
  EXPECT_TRUE(found.empty());
}

TEST(FindAllInstalledVersions, FolderCannotBeListed) {
  TempDir tmp;
  WriteFile(tmp / "file", "");
  struct {
    std::string dir;
    std::string reason;
    int errnum;
  } cases[] = {
      {tmp / "missing", "no such file or directory", ENOENT},
      {tmp / "file", "not a directory", ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    InstalledVersions found = {{19, "left over"}};
    Error err = findAllInstalledVersions(&found, c.dir);
    ASSERT_TRUE(err);
    std::string cause = "open " + c.dir + ": " + c.reason;
    EXPECT_EQ(err.message(), "could not read " + c.dir + ": " + cause);
    EXPECT_EQ(err.cause().message(), cause);
    EXPECT_EQ(err.errnum(), c.errnum);
    EXPECT_TRUE(found.empty());
  }
}

TEST(FindAllInstalledVersions, TheShippedFolder) {
  EXPECT_STREQ(kApplicationsDir, "/Applications");
}

// Root reads every folder, so the refusal is checked by the unprivileged
// user.
TEST(FindAllInstalledVersions, UnreadableFolder) {
  TempDir tmp;
  // mkdtemp makes the folder private; the user must be able to reach it.
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  std::string apps = tmp / "Applications";
  std::string app = apps + "/Adobe InDesign 2024/Adobe InDesign 2024.app";
  MakeDirs(app);
  // Searchable but not readable: the application can be reached by its
  // path, the folder cannot be listed.
  ASSERT_EQ(chmod(apps.c_str(), 0311), 0);
  SKIP_UNLESS_CAN_ACT_AS(test::kNobody, app);

  const std::string report = test::AsUser(test::kNobody, [&] {
    InstalledVersions found = {{19, "left over"}};
    Error err = findAllInstalledVersions(&found, apps);
    return err.message() + "\n" + err.cause().message() + "\n" +
           (found.empty() ? "empty" : "not empty");
  });
  std::string cause = "open " + apps + ": permission denied";
  EXPECT_EQ(report,
            "could not read " + apps + ": " + cause + "\n" + cause + "\nempty");
}

}  // namespace
}  // namespace fsw
