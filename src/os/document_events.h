// Documents that the system hands to the program after it has started.
//
// On macOS the Finder (a double-click, Open With, a drop on the app's icon,
// `open -a folioswitch.app doc.indd`) starts an application bundle's
// executable with no document among its arguments and then sends the
// documents as "open documents" Apple events, which only a process running
// the application event loop receives.
#ifndef FOLIOSWITCH_OS_DOCUMENT_EVENTS_H_
#define FOLIOSWITCH_OS_DOCUMENT_EVENTS_H_

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/error.h"

namespace fsw {

class DocumentEvents {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~DocumentEvents() = default;

  // Handles the system's events until `until` at the latest and appends the
  // paths of the documents handed over meanwhile, in the order received, to
  // `documents`. It may return as soon as an event has been handled, or only
  // at `until` although documents came earlier: AppKit handles an "open
  // documents" event inside its wait without ending the wait.
  virtual void Look(Clock::time_point until,
                    std::deque<std::string>* documents) = 0;

  // The time on the clock that Look keeps.
  virtual Clock::time_point Now() const { return Clock::now(); }
};

// The longest one look lasts: a document handed over is seen at most this
// long after the system has handled its event.
inline constexpr std::chrono::milliseconds kLongestLook{100};

// Waits at most `timeout` for documents to be handed over, in looks of at
// most kLongestLook, and appends their paths, in the order received, to
// `documents`. When the last look has found none, takes once more the events
// that wait, without waiting: an event that came in just as that look's wait
// ended is taken then, not left behind when the program ends. False when
// none came, in time or in that last take.
bool WaitForDocuments(DocumentEvents& events, std::chrono::milliseconds timeout,
                      std::deque<std::string>* documents);

// Whether the system started this process as the executable of an
// application bundle, the way it does to hand documents over. Always false
// where the system hands nothing over (everywhere but macOS), and for a run
// from a terminal.
bool StartedToReceiveDocuments();

// Sets up the reception of handed-over documents. Loads what it needs only
// now, so the program's other roads never pay for it.
Error OpenDocumentEvents(std::unique_ptr<DocumentEvents>* events);

// Whether `exePath` names the executable of an application bundle:
// ".../<name>.app/Contents/MacOS/<file>".
bool IsBundleExecutable(std::string_view exePath);

// Whether the words after the program's name are only the process serial
// number ("-psn_0_1234567") that macOS still passes to a bundle's executable
// on its first launch after Gatekeeper has let it run. Such a command line
// asks for nothing and counts as empty.
bool IsOnlyProcessSerialNumber(const std::vector<std::string>& args);

// The words after the program's name as the roads read them: on macOS,
// without a lone process serial number; elsewhere unchanged.
std::vector<std::string> CommandLineWords(std::vector<std::string> args);

}  // namespace fsw

#endif  // FOLIOSWITCH_OS_DOCUMENT_EVENTS_H_
