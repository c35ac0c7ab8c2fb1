#include "handover.h"

#include <deque>

#include "assets.h"
#include "open_document.h"
#include "util/logger.h"

namespace fsw {

int openHandedOverDocuments(DocumentEvents& events, Notifier& notifier,
                            const HandOverTimes& times,
                            const std::string& applicationsDir) {
  std::deque<std::string> queue;
  if (!WaitForDocuments(events, times.firstWait, &queue)) {
    notifier.Notify(kHowToTitle, kHowToMessage, iconInfo,
                    /*alertSound=*/false);
    return 0;
  }
  int status = 0;
  // Documents handed over while a road runs wait in the system's queue
  // until the next look, after the ones already here.
  while (!queue.empty() || WaitForDocuments(events, times.idle, &queue)) {
    std::string document = std::move(queue.front());
    queue.pop_front();
    if (Error err = openFile(document, notifier, applicationsDir)) {
      LogLine(err.message());
      status = 1;
    }
  }
  return status;
}

}  // namespace fsw
