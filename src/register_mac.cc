#include "register_mac.h"

#include <cstdio>

namespace fsw {

// Placeholder until the bundle installer lands.
Error RegisterHandler(const BundleAssets&) {
  return Error::New("registration is not implemented yet");
}

Error UnregisterHandler() {
  std::fputs("To unregister, simply remove the installed \"folioswitch.app\"\n",
             stdout);
  return Error();
}

}  // namespace fsw
