// What the tests of the document road share: a notifier that records what
// it is asked to show, a process list of the executables a test names, and
// a stand-in `open` that records its arguments.
#ifndef FOLIOSWITCH_TESTS_ROAD_FIXTURE_H_
#define FOLIOSWITCH_TESTS_ROAD_FIXTURE_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/notify.h"
#include "os/process_list.h"

namespace fsw::test {

struct Shown {
  std::string title, message;
  const uint8_t* image;  // the embedded image's bytes: iconErr or iconInfo
  bool alertSound;
  off_t outputBefore;  // what standard output had received by then
};

class RecordingNotifier : public Notifier {
 public:
  // Records the notification, calls onNotify, and fails: a failing desktop
  // must change nothing about the road.
  Error Notify(const std::string& title, const std::string& message,
               std::span<const uint8_t> image, bool alertSound) override;

  std::vector<Shown> shown;
  std::function<void()> onNotify;
};

// The processes a test says run, as their executables; counts how often
// the road looked at them.
class FakeProcessList : public ProcessList {
 public:
  void Executables(std::vector<std::string>* paths) override {
    ++looks;
    paths->insert(paths->end(), executables.begin(), executables.end());
  }

  std::vector<std::string> executables;
  int looks = 0;
};

// Writes a stand-in `open` into the folder `bin` and makes that folder the
// whole of $PATH. Each call of it leaves its arguments, one a line, in a
// file of its own in the folder `record`.
void StandInOpen(const std::string& bin, const std::string& record);

// The arguments of the stand-in's calls recorded in `record`, sorted. Waits
// (up to two minutes) until there are `calls` of them, since `open` runs on
// after the road has returned.
std::vector<std::string> OpenCalls(const std::string& record, size_t calls);

}  // namespace fsw::test

#endif  // FOLIOSWITCH_TESTS_ROAD_FIXTURE_H_
