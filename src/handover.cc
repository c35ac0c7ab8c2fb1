#include "handover.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "assets.h"
#include "open_document.h"
#include "os/process.h"
#include "util/logger.h"

namespace fsw {

namespace {

// An `open` started for a document, not yet waited for.
struct Launched {
  pid_t pid;
  std::string document;
};

// Waits for the `open`s in `launched` until `deadline` at the latest and
// logs each that failed or still runs then; empties `launched`. False when
// one of them failed.
bool AwaitLaunched(std::vector<Launched>* launched,
                   std::chrono::steady_clock::time_point deadline) {
  bool ok = true;
  for (const Launched& l : *launched) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    int leftMs = static_cast<int>(std::max<long long>(left.count(), 0));
    bool running;
    Error err = WaitExit(l.pid, leftMs, &running);
    if (!err) continue;
    LogLine(Error::Wrap("open of '" + l.document + "'", err).message());
    // One that still runs may yet succeed: left to run, it is no failure.
    if (!running) ok = false;
  }
  launched->clear();
  return ok;
}

}  // namespace

int openHandedOverDocuments(DocumentEvents& events, Notifier& notifier,
                            RunningReleases& running,
                            const HandOverTimes& times,
                            const std::string& applicationsDir) {
  std::deque<std::string> queue;
  if (!WaitForDocuments(events, times.firstWait, &queue)) {
    // Its result is ignored, as every notification's: the road ends the
    // same either way.
    IgnoreError(notifier.Notify(kHowToTitle, kHowToMessage, iconInfo,
                                /*alertSound=*/false));
    return 0;
  }
  int status = 0;
  std::vector<Launched> launched;
  std::optional<std::chrono::steady_clock::time_point> openDeadline;
  for (;;) {
    // Documents handed over while a road runs wait in the system's queue
    // until the next look, after the ones already here.
    while (!queue.empty() || WaitForDocuments(events, times.idle, &queue)) {
      std::string document = std::move(queue.front());
      queue.pop_front();
      pid_t pid;
      if (Error err =
              openFile(document, notifier, running, applicationsDir, &pid)) {
        LogLine(err.message());
        status = 1;
      }
      if (pid > 0) launched.push_back({pid, document});
    }
    if (launched.empty()) break;
    // The process must not end before the `open`s it started have handed
    // their documents over; then one more look for documents handed over
    // in the meantime, which the system holds for us until we end.
    if (!openDeadline) {
      openDeadline = std::chrono::steady_clock::now() + times.openWait;
    }
    if (!AwaitLaunched(&launched, *openDeadline)) status = 1;
    if (!WaitForDocuments(events, kLongestLook, &queue)) break;
  }
  return status;
}

}  // namespace fsw
