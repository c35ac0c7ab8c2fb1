// What the tests of -register share: the bundle as it must be, and
// RegisterHandler run in a forked child with its own working directory,
// $HOME and umask.
#ifndef FOLIOSWITCH_TESTS_REGISTER_FIXTURE_H_
#define FOLIOSWITCH_TESTS_REGISTER_FIXTURE_H_

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "register_mac.h"

namespace fsw {

// The icon that the in-process cases embed.
extern const std::string kIcon;

Bytes AsBytes(const std::string& s);

// `path` with every link resolved, or `path` itself when it cannot be.
std::string RealPath(const std::string& path);

// Whether anything stands at `path` (links not followed).
bool Exists(const std::string& path);

// Every path below `dir`, relative to it, sorted; directories end in "/".
std::vector<std::string> Tree(const std::string& dir,
                              const std::string& prefix = "");

// What a bundle holds, as Tree lists it.
extern const std::vector<std::string> kBundleTree;

// `text` with the random part of each temporary file's name
// (".Info.plist.tmp-Ab3dE9") written as "XXXXXX".
std::string MaskTempNames(const std::string& text);

// The property list for the shipped version record (assets/versioninfo.json).
std::string ShippedPlist();

// What a successful run prints after its warnings. `word` is installDir as
// the two shell commands show it; double-quoted by default.
std::string ExpectedInstructions(const std::string& installDir,
                                 std::string word = "");

// Where and how the child runs RegisterHandler.
struct ChildSetup {
  explicit ChildSetup(std::string dir) : cwd(std::move(dir)) {}
  ChildSetup& Home(const std::string& dir) {
    home = dir;
    return *this;
  }
  ChildSetup& Umask(mode_t mask) {
    umask = mask;
    return *this;
  }
  ChildSetup& RemoveCwd() {
    removeCwd = true;
    return *this;
  }
  ChildSetup& FileSizeLimit(rlim_t bytes) {
    fileSizeLimit = bytes;
    return *this;
  }
  // Runs in the child just before RegisterHandler.
  ChildSetup& Prepare(std::function<void()> f) {
    prepare = std::move(f);
    return *this;
  }
  // Runs in the child after RegisterHandler; what it gives is the outcome's
  // inspection.
  ChildSetup& Inspect(std::function<std::string()> f) {
    inspect = std::move(f);
    return *this;
  }

  std::string cwd;
  std::optional<std::string> home;  // $HOME; unset when empty
  mode_t umask = 022;
  bool removeCwd = false;  // remove cwd once inside it
  rlim_t fileSizeLimit = RLIM_INFINITY;
  std::function<void()> prepare;
  std::function<std::string()> inspect;
};

// How long a child may run before it counts as hung.
constexpr unsigned kHangBoundSeconds = 180;

struct Outcome {
  std::string out;    // standard output
  std::string error;  // the error's message; empty on success
  std::string leakedDescriptors;
  std::string inspection;
};

// Runs RegisterHandler with `assets` in a child set up as `setup` says.
Outcome RegisterInChild(const ChildSetup& setup,
                        const BundleAssets& assets = {AsBytes(kIcon),
                                                      versionInfoData});

// A run that failed with `error` and printed nothing, or, when `error` is
// empty, one that printed the instructions and built a whole bundle at
// `bundle`.
void ExpectOutcome(const Outcome& got, const std::string& error,
                   const std::string& bundle);

// The running test program's own path, as the system reports it apart from
// the code under test, and its bytes.
std::string OwnPath();
std::string OwnExecutable();

}  // namespace fsw

#endif  // FOLIOSWITCH_TESTS_REGISTER_FIXTURE_H_
