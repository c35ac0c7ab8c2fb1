// Where -register puts folioswitch.app when the working directory will not
// do, the messages when nowhere will, and the instructions it prints.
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

// Where the bundle goes when the working directory will not do, and the
// messages when nowhere will.
TEST(RegisterHandler, Placement) {
  enum class Home { kSet, kUnset };
  struct Case {
    const char* name;
    Home home;
    bool fileNamedLikeTheBundle;
    bool removeCwd;
    // "%w" stands for the real working directory, "%h" for HOME. An empty
    // error means success with the bundle at `bundle`.
    std::string error;
    std::string bundle;
  };
  const Case cases[] = {
      {"a regular file named like the bundle is taken and fails", Home::kSet,
       true, false,
       "failed to create MacOS dir: mkdir %w/folioswitch.app: not a "
       "directory",
       ""},
      {"deleted working directory, home known", Home::kSet, false, true, "",
       "%h/Desktop/folioswitch.app"},
      {"deleted working directory, no home", Home::kUnset, false, true,
       "could not create app bundle in candidate locations: mkdir "
       "folioswitch.app: no such file or directory",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root, home;
    const std::string work = RealPath(root.path()) + "/work";
    test::MakeDirs(work);
    if (c.fileNamedLikeTheBundle) {
      WriteFile(work + "/folioswitch.app", "a file", 0644);
    }
    auto expand = [&](const std::string& s) {
      return test::ReplaceAll(test::ReplaceAll(s, "%w", work), "%h",
                              home.path());
    };

    ChildSetup setup(work);
    if (c.removeCwd) setup.RemoveCwd();
    if (c.home == Home::kSet) setup.Home(home.path());
    Outcome got = RegisterInChild(setup);
    EXPECT_EQ(got.error, expand(c.error));
    EXPECT_EQ(got.leakedDescriptors, "");
    if (c.error.empty()) {
      const std::string bundle = expand(c.bundle);
      EXPECT_EQ(got.out, ExpectedInstructions(bundle));
      EXPECT_EQ(Tree(bundle), kBundleTree);
      EXPECT_EQ(ModeOf(home / "Desktop"), 0755);
    } else {
      EXPECT_EQ(got.out, "");
      EXPECT_FALSE(Exists(home / "Desktop"));
    }
    if (c.fileNamedLikeTheBundle) {
      EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(work + "/folioswitch.app"),
                          "a file");
    }
  }
}

// The install folder is pasted into a shell by the user, once under sudo:
// wherever double quotes would not keep it literal it is single-quoted.
TEST(RegisterHandler, InstructionsQuoteTheFolderForTheShell) {
  struct Case {
    std::string folder;
    std::string word;  // "%d" stands for the parent of the folder
  };
  const Case cases[] = {
      {"plain", "\"%d/plain/folioswitch.app\""},
      {"with space", "\"%d/with space/folioswitch.app\""},
      {"it's", "\"%d/it's/folioswitch.app\""},
      {"cost $HOME", "'%d/cost $HOME/folioswitch.app'"},
      {"say \"hi\"", "'%d/say \"hi\"/folioswitch.app'"},
      {"run `id`", "'%d/run `id`/folioswitch.app'"},
      {"back\\slash", "'%d/back\\slash/folioswitch.app'"},
      {"bang!!", "'%d/bang!!/folioswitch.app'"},
      {"it's $5", "'%d/it'\\''s $5/folioswitch.app'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    TempDir root;
    const std::string parent = RealPath(root.path());
    const std::string work = parent + "/" + c.folder;
    test::MakeDirs(work);
    std::string word = c.word;
    word.replace(word.find("%d"), 2, parent);

    Outcome got = RegisterInChild(ChildSetup(work));
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.out,
              ExpectedInstructions(work + "/folioswitch.app", word));
  }
}

}  // namespace
}  // namespace fsw
