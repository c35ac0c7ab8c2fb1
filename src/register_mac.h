// Builds folioswitch.app, the bundle that lets the Finder open .indd
// documents with this program.
#ifndef FOLIOSWITCH_REGISTER_MAC_H_
#define FOLIOSWITCH_REGISTER_MAC_H_

#include <string>

#include "platform/assets.h"
#include "platform/error.h"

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

// Prints how to remove the bundle. Never fails.
Error UnregisterHandler();

}  // namespace fsw

#endif  // FOLIOSWITCH_REGISTER_MAC_H_
