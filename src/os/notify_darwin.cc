#include "os/notify.h"

namespace fsw {

std::unique_ptr<Notifier> NewDesktopNotifier(std::string appName) {
  return NewOsascriptNotifier(std::move(appName));
}

}  // namespace fsw
