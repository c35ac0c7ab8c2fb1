#include "running_releases.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <string_view>

namespace fsw {

namespace {

// Whether `exe` lies inside the bundle `app`: below it, neither the bundle
// itself nor a name beside it that merely starts the same.
bool Inside(std::string_view exe, std::string_view app) {
  return exe.size() > app.size() && exe[app.size()] == '/' &&
         exe.starts_with(app);
}

// An installed release, with the two paths that its processes may run
// below: the one listed and the one it resolves to (the same when no link
// is on the way, or when it cannot be resolved).
struct Bundle {
  const std::string& path;
  std::string resolved;
  bool chosen;
};

std::string Resolved(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

}  // namespace

Instance RunningReleases::InstanceFor(const std::string& appPath,
                                      const InstalledVersions& installed) {
  // With one release installed no other can run; one handed a document
  // already runs, or is about to.
  if (installed.size() < 2 || WasHandedOver(appPath)) return Instance::kAny;

  bool otherRuns = false;
  std::vector<Bundle> bundles;
  bundles.reserve(installed.size());
  for (const auto& [major, path] : installed) {
    const bool chosen = path == appPath;
    if (!chosen && WasHandedOver(path)) otherRuns = true;
    bundles.push_back({path, Resolved(path), chosen});
  }

  std::vector<std::string> executables;
  processes_.Executables(&executables);
  for (const std::string& exe : executables) {
    for (const Bundle& bundle : bundles) {
      if (!Inside(exe, bundle.path) && !Inside(exe, bundle.resolved)) continue;
      // The chosen release runs: `open -a` hands the document to it.
      if (bundle.chosen) return Instance::kAny;
      otherRuns = true;
    }
  }
  return otherRuns ? Instance::kNew : Instance::kAny;
}

void RunningReleases::HandedOver(const std::string& appPath) {
  if (!WasHandedOver(appPath)) handedOver_.push_back(appPath);
}

bool RunningReleases::WasHandedOver(const std::string& appPath) const {
  return std::find(handedOver_.begin(), handedOver_.end(), appPath) !=
         handedOver_.end();
}

}  // namespace fsw
