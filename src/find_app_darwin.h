// Finds the InDesign releases installed in /Applications.
#ifndef FOLIOSWITCH_FIND_APP_DARWIN_H_
#define FOLIOSWITCH_FIND_APP_DARWIN_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "util/error.h"

namespace fsw {

// Major version -> path of that release's application bundle.
using InstalledVersions = std::map<uint32_t, std::string>;

inline constexpr char kApplicationsDir[] = "/Applications";

// Folder names holding one of these words (in any case) are never releases.
inline constexpr std::array<std::string_view, 4> ignoreKeywords = {
    "server", "debug", "prerelease", "beta"};

// Lists `applicationsDir` and fills *found with one entry per installed
// release. Fails only when the folder cannot be listed:
// "could not read /Applications: <cause>".
Error findAllInstalledVersions(
    InstalledVersions* found,
    const std::string& applicationsDir = kApplicationsDir);

}  // namespace fsw

#endif  // FOLIOSWITCH_FIND_APP_DARWIN_H_
