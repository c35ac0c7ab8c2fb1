// Desktop notifications.
#ifndef FOLIOSWITCH_OS_NOTIFY_H_
#define FOLIOSWITCH_OS_NOTIFY_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "util/error.h"

namespace fsw {

class Notifier {
 public:
  virtual ~Notifier() = default;

  // Shows one notification and returns once it has been handed over for
  // display. `image` holds PNG bytes; `alertSound` asks for the system's
  // default alert sound.
  virtual Error Notify(const std::string& title, const std::string& message,
                       std::span<const uint8_t> image, bool alertSound) = 0;
};

// The desktop's own notifier, grouping notifications under `appName`.
// Creating it is cheap: nothing is opened until the first notification.
std::unique_ptr<Notifier> NewDesktopNotifier(std::string appName);

// Notifications through `osascript` (macOS's "display notification"), found
// on $PATH when a notification is sent. The desktop's notifier on macOS;
// built everywhere so that it is tested everywhere.
std::unique_ptr<Notifier> NewOsascriptNotifier(std::string appName);

}  // namespace fsw

#endif  // FOLIOSWITCH_OS_NOTIFY_H_
