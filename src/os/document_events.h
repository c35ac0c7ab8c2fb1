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
  virtual ~DocumentEvents() = default;

  // Waits at most `timeout` for documents to be handed over and appends
  // their paths, in the order received, to `documents`. False when none came
  // in time.
  virtual bool Wait(std::chrono::milliseconds timeout,
                    std::deque<std::string>* documents) = 0;
};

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
