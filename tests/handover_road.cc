// The hand-over road run here as the macOS bundle runs it: the documents
// named are handed over in one event, the road's lines go to the hand-over
// log below $HOME, InDesign is looked for in the folder APPLICATIONS and
// started with the `open` on $PATH. The scripts' tests use it to have the
// program's own code write the log that scripts/check-on-mac reads.
//
//   handover_road APPLICATIONS DOCUMENT...
//
// Its exit status is the road's.
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "handover.h"
#include "handover_log.h"
#include "os/process_list.h"

namespace fsw {
namespace {

// Hands every document over at the first look, then nothing.
class OneEvent : public DocumentEvents {
 public:
  explicit OneEvent(std::vector<std::string> documents)
      : documents_(std::move(documents)) {}

  void Look(Clock::time_point until,
            std::deque<std::string>* documents) override {
    if (!documents_.empty()) {
      documents->insert(documents->end(), documents_.begin(), documents_.end());
      documents_.clear();
      return;
    }
    std::this_thread::sleep_until(until);
  }

 private:
  std::vector<std::string> documents_;
};

// Shows nothing: the log is what is looked at.
class NoNotifier : public Notifier {
 public:
  Error Notify(const std::string&, const std::string&, std::span<const uint8_t>,
               bool) override {
    return Error();
  }
};

}  // namespace
}  // namespace fsw

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: handover_road APPLICATIONS DOCUMENT...\n");
    return 2;
  }
  fsw::KeepHandOverLog();
  fsw::OneEvent events(std::vector<std::string>(argv + 2, argv + argc));
  fsw::NoNotifier notifier;
  fsw::HandOverTimes times;
  times.idle = std::chrono::milliseconds(50);
  fsw::RunningReleases running(fsw::SystemProcessList());
  return fsw::openHandedOverDocuments(events, notifier, running, times,
                                      argv[1]);
}
