// Desktop notifications on macOS: the desktop's notifier is osascript's
// (os/notify_osascript.cc), which needs no notification bundle of the
// program's own.
#include "os/notify.h"

namespace fsw {

std::unique_ptr<Notifier> NewDesktopNotifier(std::string appName) {
  return NewOsascriptNotifier(std::move(appName));
}

}  // namespace fsw
