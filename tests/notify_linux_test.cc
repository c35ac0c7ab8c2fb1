#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "as_user.h"
#include "call_probe.h"
#include "notification_server.h"
#include "os/notify.h"
#include "test_util.h"

namespace fsw {
namespace {

using test::EnvChanges;
using test::ModeOf;
using test::ScopedEnv;
using test::NotificationServer;
using test::ReadFile;
using test::TempDir;

// A 1x1 PNG, and another one that differs in its pixel.
const std::vector<uint8_t> kImage = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
    0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
    0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
    0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xfc, 0xcf, 0xc0, 0x50,
    0x0f, 0x00, 0x04, 0x85, 0x01, 0x80, 0x84, 0xa9, 0x8c, 0x21, 0x00, 0x00,
    0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
const std::vector<uint8_t> kOtherImage = [] {
  std::vector<uint8_t> image = kImage;
  image[44] ^= 0xff;
  return image;
}();

std::string AsString(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

EnvChanges With(EnvChanges a, const EnvChanges& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool LibsystemdLoaded() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libsystemd") != std::string::npos) return true;
  }
  return false;
}

class NotifyLinuxTest : public ::testing::Test {
 protected:
  // A fresh cache folder for the images, and a home without one.
  TempDir dir_;
  ScopedEnv cacheEnv_{{{"XDG_CACHE_HOME", dir_ / "cache"},
                       {"HOME", dir_ / "home"}}};
  std::unique_ptr<Notifier> notifier_ = NewDesktopNotifier("Folioswitch");
};

TEST_F(NotifyLinuxTest, ServerShowsNotification) {
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  ScopedEnv env(server.Env());

  Error err = notifier_->Notify("Invalid file", "a <draft> copy & more.indd",
                                kImage, /*alertSound=*/true);
  ASSERT_FALSE(err) << err.message();

  nlohmann::json shown = server.History();
  ASSERT_EQ(shown.size(), 1u) << shown.dump(2);
  EXPECT_EQ(shown[0]["appname"], "Folioswitch");
  EXPECT_EQ(shown[0]["summary"], "Invalid file");
  // Markup: the server displays the name as it is written.
  EXPECT_EQ(shown[0]["body"], "a &lt;draft&gt; copy &amp; more.indd");

  std::string folder = dir_ / "cache/folioswitch";
  std::string icon = shown[0]["icon_path"];
  EXPECT_EQ(icon.substr(0, folder.size() + 1), folder + "/");
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(icon), AsString(kImage));
  EXPECT_EQ(ModeOf(folder), 0700);
}

TEST_F(NotifyLinuxTest, SendsArgumentsAndSoundHints) {
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  ScopedEnv env(server.Env());

  Error err = notifier_->Notify("Invalid file", "bad", kImage, true);
  ASSERT_FALSE(err) << err.message();
  err = notifier_->Notify("Open", "x.indd opened in InDesign 2025", kImage,
                          false);
  ASSERT_FALSE(err) << err.message();

  nlohmann::json calls = server.NotifyCalls();
  ASSERT_EQ(calls.size(), 2u) << calls.dump(2);
  for (const nlohmann::json& call : calls) {
    EXPECT_EQ(call["app_name"], "Folioswitch");
    EXPECT_EQ(call["replaces_id"], 0);
    EXPECT_EQ(call["app_icon"], "");
    EXPECT_EQ(call["actions"], nlohmann::json::array());
    EXPECT_EQ(call["expire_timeout"], -1);
    EXPECT_TRUE(call["hints"].contains("image-path")) << call.dump();
    // Normal: a failure to open a document does not stay on screen until
    // dismissed.
    EXPECT_EQ(call["hints"]["urgency"], 1) << call.dump();
  }
  EXPECT_EQ(calls[0]["summary"], "Invalid file");
  EXPECT_EQ(calls[0]["hints"]["sound-name"], "dialog-warning");
  EXPECT_FALSE(calls[0]["hints"].contains("suppress-sound"));
  EXPECT_EQ(calls[1]["summary"], "Open");
  EXPECT_EQ(calls[1]["body"], "x.indd opened in InDesign 2025");
  EXPECT_EQ(calls[1]["hints"]["suppress-sound"], true);
  EXPECT_FALSE(calls[1]["hints"].contains("sound-name"));
}

TEST_F(NotifyLinuxTest, BodyIsEscapedAndMadeValidUtf8) {
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  ScopedEnv env(server.Env());

  struct Case {
    std::string message, body;
  } cases[] = {
      {"a <draft> copy & more.indd", "a &lt;draft&gt; copy &amp; more.indd"},
      {"&amp; stays text", "&amp;amp; stays text"},
      {"caf\xc3\xa9 \xe2\x80\x94 ok.indd", "caf\xc3\xa9 \xe2\x80\x94 ok.indd"},
      // Bytes of another encoding, a truncated sequence, an overlong "/"
      // and a surrogate each become U+FFFD.
      {"caf\xe9.indd", "caf\xef\xbf\xbd.indd"},
      {"end \xe2\x80", "end \xef\xbf\xbd\xef\xbf\xbd"},
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    Error err = notifier_->Notify("Failed", c.message, kImage, true);
    EXPECT_FALSE(err) << c.message << ": " << err.message();
  }
  nlohmann::json calls = server.NotifyCalls();
  ASSERT_EQ(calls.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(calls[i]["body"], cases[i].body) << cases[i].message;
  }
}

TEST_F(NotifyLinuxTest, ImageFileIsNamedByContent) {
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  ScopedEnv env(server.Env());

  for (const auto& image : {kImage, kImage, kOtherImage}) {
    Error err = notifier_->Notify("Open", "x", image, false);
    ASSERT_FALSE(err) << err.message();
  }
  nlohmann::json calls = server.NotifyCalls();
  ASSERT_EQ(calls.size(), 3u);
  std::string first = calls[0]["hints"]["image-path"];
  std::string second = calls[1]["hints"]["image-path"];
  std::string other = calls[2]["hints"]["image-path"];
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(first), AsString(kImage));
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(other), AsString(kOtherImage));

  // A torn file under the image's name is replaced by a whole one, and so
  // are a file of the right size with other bytes and one that holds the
  // image and more.
  for (const std::string& wrong :
       {AsString(kImage).substr(0, 10), AsString(kOtherImage),
        AsString(kImage) + "trailing bytes"}) {
    test::WriteFile(first, wrong, 0600);
    ASSERT_FALSE(notifier_->Notify("Open", "x", kImage, false));
    EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(first), AsString(kImage));
  }
}

TEST_F(NotifyLinuxTest, CacheFolderFollowsXdgRules) {
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  ScopedEnv env(server.Env());

  struct Case {
    std::optional<std::string> cache;
    std::string folder;
  } cases[] = {
      {dir_ / "xdg", dir_ / "xdg/folioswitch"},
      {std::nullopt, dir_ / "home/.cache/folioswitch"},
      {"", dir_ / "home/.cache/folioswitch"},
      {"relative/cache", dir_ / "home/.cache/folioswitch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cache.value_or("(unset)"));
    test::RemoveAll(dir_ / "home");
    test::MakeDirs(dir_ / "home");
    ScopedEnv cache({{"XDG_CACHE_HOME", c.cache}});
    ASSERT_FALSE(notifier_->Notify("Open", "x", kImage, false));
    std::string image = server.NotifyCalls().back()["hints"]["image-path"];
    EXPECT_EQ(image.substr(0, c.folder.size() + 1), c.folder + "/");
    EXPECT_EQ(ModeOf(c.folder), 0700);
  }
}

// A home folder that is missing is no place for a cache: it is not made,
// nor are the folders above $XDG_CACHE_HOME, and the notification goes out
// without an image.
TEST_F(NotifyLinuxTest, MakesNoMissingHome) {
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  ScopedEnv env(server.Env());

  const std::string gone = dir_ / "gone";
  const EnvChanges cases[] = {
      {{"HOME", gone}, {"XDG_CACHE_HOME", std::nullopt}},
      {{"HOME", gone}, {"XDG_CACHE_HOME", gone + "/.cache"}},
  };
  for (const EnvChanges& c : cases) {
    SCOPED_TRACE(c[1].second.value_or("XDG_CACHE_HOME unset"));
    ScopedEnv home(c);
    ASSERT_FALSE(notifier_->Notify("Open", "x", kImage, false));
    EXPECT_FALSE(server.NotifyCalls().back()["hints"].contains("image-path"));
    EXPECT_NE(access(gone.c_str(), F_OK), 0) << gone << " was made";
  }
}

// What a killed run left beside an image is swept when the image is next
// written; a file of another name stays.
TEST_F(NotifyLinuxTest, SweepsLeftoverImages) {
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  ScopedEnv env(server.Env());

  ASSERT_FALSE(notifier_->Notify("Open", "x", kImage, false));
  const std::string image = server.NotifyCalls()[0]["hints"]["image-path"];
  const std::string folder = image.substr(0, image.rfind('/'));
  const std::string leftover =
      folder + "/." + image.substr(folder.size() + 1) + ".tmp-Abc123";
  const std::string other = folder + "/notes.txt";
  test::WriteFile(leftover, AsString(kImage).substr(0, 10), 0600);
  test::WriteFile(other, "mine\n", 0600);
  ASSERT_EQ(unlink(image.c_str()), 0);

  ASSERT_FALSE(notifier_->Notify("Open", "x", kImage, false));
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(image), AsString(kImage));
  EXPECT_NE(access(leftover.c_str(), F_OK), 0) << leftover << " stayed";
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(other), "mine\n");
}

TEST_F(NotifyLinuxTest, OpenFolderIsMadePrivate) {
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  ScopedEnv env(server.Env());

  std::string folder = dir_ / "cache/folioswitch";
  test::MakeDirs(folder);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  ASSERT_FALSE(notifier_->Notify("Open", "x", kImage, false));
  EXPECT_EQ(ModeOf(folder), 0700);
}

TEST_F(NotifyLinuxTest, NoCacheFolderStillNotifies) {
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  // A relative $HOME names no home folder (and an unset one would send the
  // cache to the running user's home in the password database).
  ScopedEnv env(With(server.Env(), {{"XDG_CACHE_HOME", std::nullopt},
                                    {"HOME", "relative"}}));

  Error err = notifier_->Notify("Open", "x", kImage, false);
  ASSERT_FALSE(err) << err.message();
  nlohmann::json calls = server.NotifyCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_FALSE(calls[0]["hints"].contains("image-path"));
  EXPECT_EQ(server.History().size(), 1u);
}

// Everything below `dir` (and `dir` itself) that is owned by root, as paths
// relative to `dir`.
std::vector<std::string> OwnedByRoot(const std::string& dir,
                                     const std::string& rel = "") {
  std::vector<std::string> found;
  const std::string path = rel.empty() ? dir : dir + "/" + rel;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return found;
  if (st.st_uid == 0) found.push_back(rel.empty() ? "." : rel);
  if (!S_ISDIR(st.st_mode)) return found;
  DIR* d = opendir(path.c_str());
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::vector<std::string> below =
        OwnedByRoot(dir, rel.empty() ? name : rel + "/" + name);
    found.insert(found.end(), below.begin(), below.end());
  }
  closedir(d);
  return found;
}

// Run as root with another user's folders (which sudo can leave): no folder
// of root's appears in them, and the notification goes without an image.
TEST_F(NotifyLinuxTest, MakesNothingInAnotherUsersFolder) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give folders to another user";
  }
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);

  struct Case {
    const char* name;
    bool cacheFolderExists;  // the user's ~/.cache
    bool xdg;                // XDG_CACHE_HOME names the user's cache folder
    bool rootsCacheFolder;   // ~/.cache is there already, and root's
  } cases[] = {
      {"home without a cache folder", false, false, false},
      {"home with the user's cache folder", true, false, false},
      {"XDG_CACHE_HOME of the user's", true, true, false},
      // The home must be ours too, not only the folder that ours goes in.
      {"home with a cache folder of root's", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir home;
    const std::string cache = home / ".cache";
    ASSERT_EQ(chown(home.path().c_str(), test::kNobody, test::kNobody), 0);
    if (c.cacheFolderExists) {
      test::MakeDirs(cache);
      if (!c.rootsCacheFolder) {
        ASSERT_EQ(chown(cache.c_str(), test::kNobody, test::kNobody), 0);
      }
    }
    ScopedEnv env(With(server.Env(),
                       {{"HOME", home.path()},
                        {"XDG_CACHE_HOME",
                         c.xdg ? std::optional(cache) : std::nullopt}}));

    size_t before = server.NotifyCalls().size();
    Error err = notifier_->Notify("Open", "x", kImage, false);
    ASSERT_FALSE(err) << err.message();
    nlohmann::json calls = server.NotifyCalls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_FALSE(calls.back()["hints"].contains("image-path"))
        << calls.back().dump();
    EXPECT_EQ(OwnedByRoot(home.path()),
              c.rootsCacheFolder ? std::vector<std::string>{".cache"}
                                 : std::vector<std::string>());
  }
}

// Run as root, the cache folder is used only where it lies in a folder of
// root's own, as the home must be: nothing of root's goes into another
// user's folder, not even into a cache folder of root's there, and no link
// there is followed: another user's may lead anywhere, and she may have put
// root's own in place of the cache. In a folder of root's, root's own link
// to the cache folder is followed, as any link the trust rule allows.
TEST_F(NotifyLinuxTest, CacheFolderTrustsOnlyItsOwn) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give folders to another user";
  }
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);

  enum class Cache { kOurs, kOthersLink, kRootsLink };
  struct Case {
    const char* name;
    bool othersHolder;  // the folder that holds XDG_CACHE_HOME
    Cache cache;        // XDG_CACHE_HOME
    bool image;
  } cases[] = {
      {"our own cache folder", false, Cache::kOurs, true},
      {"our own link to a folder of ours", false, Cache::kRootsLink, true},
      {"another user's link in a folder of ours", false, Cache::kOthersLink,
       false},
      {"our own cache folder in another user's folder", true, Cache::kOurs,
       false},
      {"another user's link in her folder", true, Cache::kOthersLink, false},
      {"root's link in another user's folder", true, Cache::kRootsLink, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const std::string holder = root / "holder";
    const std::string target = root / "target";  // a folder of root's
    const std::string cache = holder + "/cache";
    test::MakeDirs(holder);
    test::MakeDirs(target);
    if (c.cache == Cache::kOurs) {
      test::MakeDirs(cache);
    } else {
      ASSERT_EQ(symlink(target.c_str(), cache.c_str()), 0);
      const uid_t owner = c.cache == Cache::kOthersLink ? test::kNobody : 0;
      ASSERT_EQ(lchown(cache.c_str(), owner, owner), 0);
    }
    if (c.othersHolder) {
      ASSERT_EQ(chown(holder.c_str(), test::kNobody, test::kNobody), 0);
    }
    ScopedEnv env(With(server.Env(), {{"XDG_CACHE_HOME", cache}}));

    ASSERT_FALSE(notifier_->Notify("Open", "x", kImage, false));
    nlohmann::json hints = server.NotifyCalls().back()["hints"];
    EXPECT_EQ(hints.contains("image-path"), c.image) << hints.dump();
    if (c.image) {
      const std::string image = hints["image-path"];
      EXPECT_EQ(image.substr(0, cache.size() + 13), cache + "/folioswitch/");
      EXPECT_EQ(ReadFile(image), AsString(kImage));
    }
    // Nothing is made behind a link that is not followed, nor anywhere in
    // another user's folder: what is root's there is what the test put.
    EXPECT_EQ(access((target + "/folioswitch").c_str(), F_OK) == 0,
              c.image && c.cache == Cache::kRootsLink);
    if (c.othersHolder) {
      EXPECT_EQ(OwnedByRoot(holder), c.cache == Cache::kOthersLink
                                         ? std::vector<std::string>{}
                                         : std::vector<std::string>{"cache"});
    }
  }
}

// The cache's folders are made in the folder whose owner was checked,
// through its descriptor: the home swapped for a link just before its
// .cache is made sends nothing through the link.
TEST_F(NotifyLinuxTest, FoldersAreMadeWhereTheyWereChecked) {
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  TempDir elsewhere;
  const std::string home = dir_ / "home";
  test::MakeDirs(home);
  ScopedEnv env(
      With(server.Env(), {{"HOME", home}, {"XDG_CACHE_HOME", std::nullopt}}));
  bool swapped = false;
  test::BeforeMkdir([&](const std::string& name) {
    if (swapped || !name.ends_with(".cache")) return;
    swapped = true;
    ASSERT_EQ(rename(home.c_str(), (home + ".moved").c_str()), 0);
    ASSERT_EQ(symlink(elsewhere.path().c_str(), home.c_str()), 0);
  });
  Error err = notifier_->Notify("Open", "x", kImage, false);
  test::BeforeMkdir({});
  ASSERT_FALSE(err) << err.message();
  EXPECT_TRUE(swapped);
  EXPECT_NE(access((elsewhere / ".cache").c_str(), F_OK), 0)
      << "made through the link";
  EXPECT_EQ(ModeOf(home + ".moved/.cache/folioswitch"), 0700);
}

TEST_F(NotifyLinuxTest, FindsBusInRuntimeDir) {
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  // A runtime folder whose name must be escaped in a bus address.
  std::string runtime = dir_ / "run time,x=%";
  test::MakeDirs(runtime);
  ASSERT_EQ(symlink((server.folder() + "/bus").c_str(),
                    (runtime + "/bus").c_str()),
            0);
  ScopedEnv env({{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                 {"XDG_RUNTIME_DIR", runtime}});

  Error err = notifier_->Notify("Open", "x", kImage, false);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(server.History().size(), 1u);
}

// The program itself does not load libsystemd when it starts.
TEST(NotifyLinuxLinkTest, ProgramDoesNotLinkLibsystemd) {
  // Makes the loader list what it would load, as ldd does, and stop.
  test::RunOptions options;
  options.env = test::EnvWith({{"LD_TRACE_LOADED_OBJECTS", "1"}});
  test::RunResult result = test::Run({test::ProgramPath()}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("libc.so"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("libsystemd"), std::string::npos) << result.out;
}

// Without a session bus nothing is opened, libsystemd included. Checked in a
// fresh copy of this program, which has not loaded it for another test.
TEST(NotifyLinuxNoBusTest, FailsAndLoadsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir runtime;
  test::WriteFile(runtime / "bus", "not a socket");
  struct Case {
    const char* name;
    EnvChanges env;
  } cases[] = {
      {"nothing set", NotificationServer::NoBusEnv()},
      {"empty address, no runtime dir",
       {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", std::nullopt}}},
      {"runtime dir whose bus is a plain file",
       {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", runtime.path()}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          // The child ends with _exit: tidy up what it made itself.
          auto finish = [&](const std::string& text, int status) {
            std::fprintf(stderr, "%s\n", text.c_str());
            test::RemoveAll(runtime.path());
            _exit(status);
          };
          ScopedEnv env(c.env);
          if (LibsystemdLoaded()) finish("libsystemd loaded before", 1);
          std::vector<int> fds = test::OpenDescriptors();
          // Kept alive: it would unload a library it had loaded.
          std::unique_ptr<Notifier> notifier = NewDesktopNotifier("Folioswitch");
          Error err = notifier->Notify("Open", "x", kImage, false);
          if (!err) finish("no error", 1);
          if (LibsystemdLoaded()) finish("libsystemd loaded after", 1);
          if (test::OpenDescriptors() != fds) finish("descriptors changed", 1);
          finish(err.message(), 0);
        },
        ::testing::ExitedWithCode(0), "no session bus");
  }
}

TEST(NotifyLinuxErrorTest, UnreachableBusFails) {
  TempDir dir;
  ScopedEnv env({{"DBUS_SESSION_BUS_ADDRESS",
                  "unix:path=" + (dir / "no-bus")}});
  std::vector<int> fds = test::OpenDescriptors();
  Error err = NewDesktopNotifier("Folioswitch")->Notify("Open", "x", kImage,
                                                        false);
  EXPECT_EQ(err.message(),
            "connect to the session bus: no such file or directory");
  EXPECT_EQ(test::OpenDescriptors(), fds);
}

// Moves this process into mount and network namespaces of its own, where
// names are looked up only through the resolver named in `resolvConf` (its
// `nsswitch`), and returns a UDP socket on port 53 of the loopback
// interface, which takes questions and never answers; -1 when this cannot
// be done here.
int PrivateResolver(const std::string& resolvConf,
                    const std::string& nsswitch) {
  if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND,
            nullptr) != 0 ||
      mount(nsswitch.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND,
            nullptr) != 0) {
    return -1;
  }
  int resolver = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (resolver < 0) return -1;
  // A new network's loopback interface starts down.
  ifreq lo = {};
  std::strcpy(lo.ifr_name, "lo");
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (ioctl(resolver, SIOCGIFFLAGS, &lo) != 0) return -1;
  lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP);
  if (ioctl(resolver, SIOCSIFFLAGS, &lo) != 0 ||
      bind(resolver, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    return -1;
  }
  return resolver;
}

// Only unix-socket entries of a bus address are used. A "tcp:" host name
// would be resolved inside the bus library's start, beyond the time bound:
// a resolver that never answers held the notification for ten seconds. Run
// in a child with its own mounts and network, whose resolver is a local
// socket that takes the questions and never answers; it must never be
// asked.
TEST(NotifyLinuxErrorTest, UsesOnlyUnixSocketAddresses) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root for private mount and network namespaces";
  }
  TempDir dir;
  test::WriteFile(dir / "resolv.conf",
                  "nameserver 127.0.0.1\noptions timeout:5 attempts:2\n");
  test::WriteFile(dir / "nsswitch.conf", "hosts: dns\n");

  const std::string missing = "unix:path=" + (dir / "no-bus");
  const struct {
    std::string address;
    std::string message;
  } cases[] = {
      {"tcp:host=bus.folioswitch.test,port=7",
       "no session bus: DBUS_SESSION_BUS_ADDRESS names no unix socket"},
      {"unixexec:path=/bin/true",
       "no session bus: DBUS_SESSION_BUS_ADDRESS names no unix socket"},
      // The unix socket of a list is tried, the name before it is not.
      {"tcp:host=bus.folioswitch.test,port=7;" + missing,
       "connect to the session bus: no such file or directory"},
  };
  const std::string report = dir / "report";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int resolver = PrivateResolver(dir / "resolv.conf", dir / "nsswitch.conf");
    if (resolver < 0) _exit(3);
    std::string all;
    for (const auto& c : cases) {
      setenv("DBUS_SESSION_BUS_ADDRESS", c.address.c_str(), 1);
      all += NewDesktopNotifier("Folioswitch")
                 ->Notify("Open", "x", kImage, false)
                 .message() +
             "\n";
    }
    char question[512];
    if (recv(resolver, question, sizeof question, MSG_DONTWAIT) >= 0) {
      all += "the resolver was asked for a name\n";
    }
    int fd = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    bool written = fd >= 0 && write(fd, all.data(), all.size()) ==
                                  static_cast<ssize_t>(all.size());
    _exit(written ? 0 : 1);
  }
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) {
    GTEST_SKIP() << "no private mounts and network with a resolver here";
  }
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string want;
  for (const auto& c : cases) want += c.message + "\n";
  EXPECT_PRED_FORMAT2(test::SameBytes, ReadFile(report), want);
}

// A list of unix entries: each is tried on a fresh connection of its own, in
// turn, until one welcomes us, and all within the one bound of two seconds.
// The bus library itself, moving on to the next entry on one connection,
// aborted the whole process when the first socket hung up: each case runs
// in a child.
TEST(NotifyLinuxErrorTest, TriesEachUnixEntryInTurn) {
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  test::BrokenBusSockets broken;
  TempDir dir;
  const std::string bus = server.busAddress();
  const std::string hangUp = broken.hangUpAddress();
  const std::string refused = broken.refusedAddress();
  const std::string missing = "unix:path=" + (dir / "no-bus");
  // A hang-up reads as either, depending on when it comes.
  const std::vector<std::string> hungUp = {
      "connect to the session bus: connection reset by peer",
      "connect to the session bus: broken pipe"};
  const struct {
    std::string address;
    std::vector<std::string> errors;  // none when the notification goes out
  } cases[] = {
      {hangUp + ";" + bus, {}},
      {refused + ";" + bus, {}},
      {hangUp + ";" + refused + ";" + bus, {}},
      {bus + ";" + hangUp, {}},
      // What the last entry tried gave.
      {refused + ";" + hangUp, hungUp},
      {hangUp + ";" + missing,
       {"connect to the session bus: no such file or directory"}},
      // A bus that never speaks takes the whole bound: the entries after it
      // get no time of their own.
      {broken.muteAddress() + ";" + bus,
       {"connect to the session bus: connection timed out"}},
  };
  size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    test::ChildResult r = test::InChild([&] {
      setenv("DBUS_SESSION_BUS_ADDRESS", c.address.c_str(), 1);
      setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
      return NewDesktopNotifier("Folioswitch")
          ->Notify("Open", c.address, kImage, false)
          .message();
    });
    EXPECT_EQ(r.status, 0);
    if (c.errors.empty()) {
      EXPECT_EQ(r.text, "");
      ++sent;
    } else {
      EXPECT_NE(std::find(c.errors.begin(), c.errors.end(), r.text),
                c.errors.end())
          << r.text;
    }
    // Through the bus alone, once for each that went out.
    EXPECT_EQ(server.NotifyCalls().size(), sent);
  }
  EXPECT_EQ(server.History().size(), sent);
}

// The two seconds bound the whole list, not each entry: with entries that
// each fail only after a second and a half, which fits the bound alone but
// not twice, the second entry gets only the half second that is left, and
// ends when the bound does, before its own hang-up. A bound for each entry
// would wait for that hang-up, and then try the entries one by one, for a
// minute. The limit on the time only tells seconds from a minute.
TEST(NotifyLinuxErrorTest, OneBoundForTheWholeList) {
  test::BrokenBusSockets broken;
  std::string address = broken.slowHangUpAddress();
  for (int i = 1; i < 40; ++i) {
    address += ';';
    address += broken.slowHangUpAddress();
  }
  ScopedEnv env({{"DBUS_SESSION_BUS_ADDRESS", address}});

  auto start = std::chrono::steady_clock::now();
  Error err =
      NewDesktopNotifier("Folioswitch")->Notify("Open", "x", kImage, false);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(err.message(), "connect to the session bus: connection timed out");
  EXPECT_LT(took, std::chrono::seconds(30));
}

// A bus that welcomed us is the one the notification goes to: when sending
// fails there, the entries after it are not tried, so that a notification
// never goes out twice. The second bus has a server, which must get nothing.
TEST(NotifyLinuxErrorTest, FailedSendDoesNotMoveOn) {
  NotificationServer busOnly(NotificationServer::Mode::kBusOnly);
  SKIP_WITHOUT_NOTIFICATION_SERVER(busOnly);
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  TempDir dir;
  ScopedEnv env({{"DBUS_SESSION_BUS_ADDRESS",
                  busOnly.busAddress() + ";" + server.busAddress()},
                 {"XDG_CACHE_HOME", dir.path()}});

  Error err =
      NewDesktopNotifier("Folioswitch")->Notify("Open", "x", kImage, false);
  EXPECT_EQ(err.message().rfind("send notification: ", 0), 0u) << err.message();
  EXPECT_EQ(server.NotifyCalls().size(), 0u) << server.NotifyCalls().dump(2);
  EXPECT_EQ(server.History().size(), 0u);
}

// Each connection that failed is closed before the next entry is tried: a
// long list of failing entries leaves no descriptor open. A bus library
// closes a connection itself when it is refused or hung up on, but not one
// it turned away for its answer.
TEST(NotifyLinuxErrorTest, ClosesEachFailedConnection) {
  NotificationServer server;
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  test::BrokenBusSockets broken;
  TempDir dir;
  std::string failing;
  for (int i = 0; i < 30; ++i) {
    failing += broken.rejectAddress() + ";" + broken.hangUpAddress() + ";" +
               broken.refusedAddress() + ";";
  }
  const struct {
    std::string address;
    std::string error;  // none when the notification goes out
  } cases[] = {
      {failing + broken.refusedAddress(),
       "connect to the session bus: connection refused"},
      {failing + server.busAddress(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ScopedEnv env({{"DBUS_SESSION_BUS_ADDRESS", c.address},
                   {"XDG_CACHE_HOME", dir.path()}});
    std::vector<int> fds = test::OpenDescriptors();
    Error err =
        NewDesktopNotifier("Folioswitch")->Notify("Open", "x", kImage, false);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(test::OpenDescriptors(), fds);
  }
  EXPECT_EQ(server.NotifyCalls().size(), 1u);
}

// A socket that takes the connection but never speaks: the bound covers
// the bus's greeting too, not only the server's answer.
TEST(NotifyLinuxErrorTest, MuteBusFails) {
  TempDir dir;
  std::string path = dir / "bus";
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address),
                 sizeof address),
            0);
  ASSERT_EQ(listen(listener, 1), 0);
  ScopedEnv env({{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path}});

  Error err = NewDesktopNotifier("Folioswitch")->Notify("Open", "x", kImage,
                                                        false);
  EXPECT_EQ(err.message(), "connect to the session bus: connection timed out");
  close(listener);
}

TEST(NotifyLinuxErrorTest, BusWithoutServerFails) {
  NotificationServer server(NotificationServer::Mode::kBusOnly);
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  TempDir dir;
  ScopedEnv env(With(server.Env(), {{"XDG_CACHE_HOME", dir.path()}}));

  std::vector<int> fds = test::OpenDescriptors();
  Error err = NewDesktopNotifier("Folioswitch")->Notify("Open", "x", kImage,
                                                        false);
  EXPECT_TRUE(err);
  EXPECT_EQ(err.message().rfind("send notification: ", 0), 0u)
      << err.message();
  EXPECT_EQ(test::OpenDescriptors(), fds);
}

// Takes the notification service's name on the bus and never answers: a
// child process, so that this one does not load libsystemd itself.
class SilentServer {
 public:
  SilentServer() {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      Serve(ready[1]);
      _exit(1);
    }
    close(ready[1]);
    char byte;
    running_ = pid_ > 0 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
  }
  ~SilentServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return running_; }

 private:
  static void Serve(int ready) {
    void* lib = dlopen("libsystemd.so.0", RTLD_NOW);
    if (!lib) return;
    auto open = reinterpret_cast<decltype(&sd_bus_open_user)>(
        dlsym(lib, "sd_bus_open_user"));
    auto request = reinterpret_cast<decltype(&sd_bus_request_name)>(
        dlsym(lib, "sd_bus_request_name"));
    sd_bus* bus = nullptr;
    if (!open || !request || open(&bus) < 0 ||
        request(bus, "org.freedesktop.Notifications", 0) < 0) {
      return;
    }
    if (write(ready, "x", 1) != 1) return;
    for (;;) pause();  // the calls wait in the socket, unread
  }

  pid_t pid_ = -1;
  bool running_ = false;
};

TEST(NotifyLinuxErrorTest, ServerThatNeverAnswersFails) {
  NotificationServer server(NotificationServer::Mode::kBusOnly);
  SKIP_WITHOUT_NOTIFICATION_SERVER(server);
  TempDir dir;
  ScopedEnv env(With(server.Env(), {{"XDG_CACHE_HOME", dir.path()}}));
  SilentServer silent;
  ASSERT_TRUE(silent.running());

  std::vector<int> fds = test::OpenDescriptors();
  auto start = std::chrono::steady_clock::now();
  Error err = NewDesktopNotifier("Folioswitch")->Notify("Open", "x", kImage,
                                                        false);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(err.message(), "send notification: connection timed out");
  // The program's own bound of two seconds, not sd-bus's 25: a loose limit
  // far from both, for a slow machine.
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(test::OpenDescriptors(), fds);
  // The call did reach the server.
  EXPECT_EQ(server.NotifyCalls().size(), 1u);
}

}  // namespace
}  // namespace fsw
