// Notifications through osascript's "display notification", macOS's only
// notifier that needs no application bundle of its own.
//
// What it cannot do: macOS shows the notification under the program that
// ran the script (Script Editor), with that program's icon, so it is neither
// grouped under our application name nor shown with our image; the image
// bytes are ignored and the application name goes into the subtitle.
//
// The texts reach the script only as arguments of its run handler, never as
// part of its source, so no quote or backslash in a file name can change
// what the script does.
#include <string>
#include <vector>

#include "os/notify.h"
#include "os/process.h"

namespace fsw {

namespace {

// How long osascript may take to hand the notification over.
constexpr int kTimeoutMs = 5000;

class OsascriptNotifier : public Notifier {
 public:
  explicit OsascriptNotifier(std::string appName)
      : appName_(std::move(appName)) {}

  Error Notify(const std::string& title, const std::string& message,
               std::span<const uint8_t>, bool alertSound) override {
    std::string path;
    if (Error err = LookPath("osascript", &path)) return err;
    // osascript stops reading options at the first argument after the
    // script, which is always our own application name: a title or message
    // that starts with "-" is still taken as text.
    std::vector<std::string> argv = {
        "osascript",
        "-e",
        "on run argv",
        "-e",
        "display notification (item 3 of argv) "
        "with title (item 2 of argv) subtitle (item 1 of argv)",
    };
    if (alertSound) {
      // The user's alert sound, as chosen in the system's sound settings.
      argv.insert(argv.end(), {"-e", "beep"});
    }
    argv.insert(argv.end(), {"-e", "end run", appName_, title, message});

    pid_t pid;
    if (Error err = StartProcess(path, argv, &pid)) return err;
    if (Error err = WaitProcess(pid, kTimeoutMs)) {
      return Error::Wrap("osascript", err);
    }
    return Error();
  }

 private:
  std::string appName_;
};

}  // namespace

std::unique_ptr<Notifier> NewOsascriptNotifier(std::string appName) {
  return std::make_unique<OsascriptNotifier>(std::move(appName));
}

}  // namespace fsw
