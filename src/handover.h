// The road of the documents that the system hands over after start (the
// macOS Finder's double-click, Open With, a drop on the app's icon): the
// document road for each of them, one after another.
#ifndef FOLIOSWITCH_HANDOVER_H_
#define FOLIOSWITCH_HANDOVER_H_

#include <chrono>
#include <string>

#include "find_app_darwin.h"
#include "os/document_events.h"
#include "os/notify.h"
#include "running_releases.h"

namespace fsw {

struct HandOverTimes {
  // How long the first document may take to arrive.
  std::chrono::milliseconds firstWait{1500};
  // How long to wait for more once the last road has ended.
  std::chrono::milliseconds idle{500};
  // How long, in all, to wait for the `open`s started to end.
  std::chrono::milliseconds openWait{10000};
};

// The notification shown when the app was opened without a document.
inline constexpr char kHowToTitle[] = "Folioswitch";
inline constexpr char kHowToMessage[] =
    "To open InDesign documents with Folioswitch, make it their default app: "
    "Get Info on a .indd file, choose Folioswitch under Open with, then "
    "Change All.";

// Runs openFile for each document that `events` hands over, in the order
// received, logging each failure as the document road does, until no
// document has come for `times.idle`; all of them share `running`, so two
// documents of one release start it once. Then waits for the `open`s it
// started, within `times.openWait` in all, and logs each that failed or
// still runs; documents handed over meanwhile take their road as well, and
// so do those that come in as the last look ends. Returns the exit
// status: 0 when every road and every `open` succeeded, else 1. When no
// document comes within `times.firstWait`, shows one notification on how to
// use the app and returns 0.
int openHandedOverDocuments(
    DocumentEvents& events, Notifier& notifier, RunningReleases& running,
    const HandOverTimes& times = HandOverTimes(),
    const std::string& applicationsDir = kApplicationsDir);

}  // namespace fsw

#endif  // FOLIOSWITCH_HANDOVER_H_
