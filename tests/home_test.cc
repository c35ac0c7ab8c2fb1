// The home and cache folders: the environment first, then the password
// database, each found in one place.
#include <gtest/gtest.h>

#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "as_user.h"
#include "handover_log.h"
#include "test_util.h"
#include "util/home.h"

namespace fsw {
namespace {

using test::ScopedEnv;

// Without $HOME, or with an empty one, the home folder is the running
// user's in the password database; an absolute $HOME is taken as it is, a
// relative one refused. -register's $HOME alone takes any $HOME that is set
// and not empty.
TEST(HomeFolder, FromTheEnvironmentOrThePasswordDatabase) {
  const struct passwd* user = getpwuid(geteuid());
  ASSERT_NE(user, nullptr);
  const std::string own = user->pw_dir;
  ASSERT_FALSE(own.empty());
  test::TempDir dir;
  struct Case {
    HomeSource source;
    std::optional<std::string> env;
    std::string home;   // when found
    std::string error;  // else
  } cases[] = {
      {HomeSource::kEnvironmentThenPasswords, std::nullopt, own, ""},
      {HomeSource::kEnvironmentThenPasswords, "", own, ""},
      {HomeSource::kEnvironmentThenPasswords, dir.path(), dir.path(), ""},
      {HomeSource::kEnvironmentThenPasswords, "home", "",
       "no home folder: $HOME is not an absolute path"},
      {HomeSource::kEnvironmentOnly, std::nullopt, "",
       "no home folder: $HOME is not set"},
      {HomeSource::kEnvironmentOnly, "", "",
       "no home folder: $HOME is not set"},
      {HomeSource::kEnvironmentOnly, dir.path(), dir.path(), ""},
      {HomeSource::kEnvironmentOnly, "home", "home", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.value_or("(unset)"));
    ScopedEnv env({{"HOME", c.env}});
    std::string home;
    Error err = HomeFolder(c.source, &home);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(home, c.home);
  }
}

// $XDG_CACHE_HOME when it is absolute, else .cache in the home folder.
TEST(CacheFolder, XdgCacheHomeOrTheHomeFolders) {
  test::TempDir dir;
  const std::string home = dir / "home";
  const std::string xdg = dir / "xdg";
  struct Case {
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string folder;
    std::string error;
  } cases[] = {
      {xdg, home, xdg, ""},
      {xdg + "/", home, xdg, ""},
      {xdg, std::nullopt, xdg, ""},
      {std::nullopt, home, home + "/.cache", ""},
      {"", home, home + "/.cache", ""},
      {"relative/cache", home, home + "/.cache", ""},
      {std::nullopt, "relative", "",
       "no home folder: $HOME is not an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xdg.value_or("(unset)") + " " + c.home.value_or("(unset)"));
    ScopedEnv env({{"XDG_CACHE_HOME", c.xdg}, {"HOME", c.home}});
    std::string folder;
    Error err = CacheFolder(&folder);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(folder, c.folder);
  }
}

// A user the password database does not know, without $HOME, has no home
// folder: an error, never a crash, and the hand-over road keeps no log.
TEST(HomeFolder, NoEntryInThePasswordDatabase) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to run as a user the system does not know";
  }
  uid_t unknown = test::kNobody - 1;
  while (unknown > 1000 && getpwuid(unknown) != nullptr) --unknown;
  ASSERT_EQ(getpwuid(unknown), nullptr);
  test::TempDir cwd;
  ASSERT_EQ(chmod(cwd.path().c_str(), 0777), 0);
  SKIP_UNLESS_CAN_ACT_AS(unknown, cwd.path());
  test::ScopedCwd inCwd(cwd.path());
  const std::string got = test::AsUser(unknown, [] {
    unsetenv("HOME");
    std::string home;
    std::string out =
        HomeFolder(HomeSource::kEnvironmentThenPasswords, &home).message();
    out += "|" + home + "|";
    std::string cache;
    out += CacheFolder(&cache).message();
    KeepHandOverLog();
    return out;
  });
  EXPECT_EQ(got,
            "no home folder: no entry in the password database||"
            "no home folder: no entry in the password database");
  // Nothing was made where the program stood, nor at a home of "".
  EXPECT_EQ(test::ModeOf(cwd / "Library"), -1);
}

}  // namespace
}  // namespace fsw
