#include "platform/notify.h"

namespace fsw {

namespace {

// Placeholder until desktop notifications land: every call fails, which
// callers ignore.
class NoNotifier : public Notifier {
 public:
  Error Notify(const std::string&, const std::string&, std::span<const uint8_t>,
               bool) override {
    return Error::New("notifications are not available");
  }
};

}  // namespace

std::unique_ptr<Notifier> NewDesktopNotifier(std::string) {
  return std::make_unique<NoNotifier>();
}

}  // namespace fsw
