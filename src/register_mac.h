// Builds folioswitch.app, the bundle that lets the Finder open .indd
// documents with this program.
#ifndef FOLIOSWITCH_REGISTER_MAC_H_
#define FOLIOSWITCH_REGISTER_MAC_H_

#include <string>

#include "assets.h"
#include "util/error.h"

namespace fsw {

// What the bundle is built from; the embedded assets unless a test says
// otherwise.
struct BundleAssets {
  Bytes icon = iconData;
  Bytes versionInfo = versionInfoData;
};

// Builds the bundle in the working directory, or else on the Desktop, and
// prints the steps to install it.
Error RegisterHandler(const BundleAssets& assets = BundleAssets());

// Prints how to remove the bundle.
void UnregisterHandler();

// The two version strings of the bundle's property list.
struct BundleVersions {
  std::string shortVer = "1.0";
  std::string buildVer = "1";
};

// The versions named by a version record (JSON); the defaults when the record
// is empty or unreadable.
BundleVersions ChooseBundleVersions(Bytes versionInfo);

// The whole text of the bundle's Contents/Info.plist.
std::string buildInfoPlist(const std::string& exeName,
                           const std::string& shortVer,
                           const std::string& buildVer);

}  // namespace fsw

#endif  // FOLIOSWITCH_REGISTER_MAC_H_
