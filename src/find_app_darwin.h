// Finds the InDesign releases installed in /Applications.
#ifndef FOLIOSWITCH_FIND_APP_DARWIN_H_
#define FOLIOSWITCH_FIND_APP_DARWIN_H_

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace fsw {

// Major version -> path of that release's application bundle.
using InstalledVersions = std::map<uint32_t, std::string>;

inline constexpr char kApplicationsDir[] = "/Applications";

// Folder names holding one of these words (in any case) are never releases.
inline constexpr std::array<std::string_view, 4> ignoreKeywords = {
    "server", "debug", "prerelease", "beta"};

// A folder of the applications folder named like a release's ("Adobe
// InDesign " and more) that was not taken, and why.
struct PassedOver {
  enum class Why {
    kNotAFolder,      // a file, or a link (never followed)
    kIgnoreWord,      // its name holds ignoreKeywords[word]
    kUnknownRelease,  // the release table lacks the rest of its name
    kNoApplication,   // it holds no application named like it
  };
  std::string name;  // the entry's name in the applications folder
  Why why;
  size_t word = 0;  // with kIgnoreWord
};

// Lists `applicationsDir` and fills *found with one entry per installed
// release, and *passedOver, when given, with the entries named like a
// release's that were not taken, in byte order of their names. Fails only
// when the folder cannot be listed:
// "could not read /Applications: <cause>".
Error findAllInstalledVersions(
    InstalledVersions* found,
    const std::string& applicationsDir = kApplicationsDir,
    std::vector<PassedOver>* passedOver = nullptr);

}  // namespace fsw

#endif  // FOLIOSWITCH_FIND_APP_DARWIN_H_
