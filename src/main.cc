#include "main.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "handover.h"
#include "handover_log.h"
#include "open_document.h"
#include "os/document_events.h"
#include "os/notify.h"
#include "os/process_list.h"
#include "os/signals.h"
#include "register_mac.h"
#include "running_releases.h"
#include "util/flags.h"
#include "util/logger.h"
#include "util/output.h"
#include "which_report.h"

namespace fsw {

namespace {

constexpr char kAppName[] = "Folioswitch";

}  // namespace

// Takes the road the command line asks for and returns its exit status;
// *lostStatus is the status when its output is lost.
static int RunRoad(int argc, char** argv, int* lostStatus) {
  FlagSet flags(argv[0]);
  bool registerFlag;
  bool unregisterFlag;
  flags.Bool(&registerFlag, "register", "Register as default .indd handler");
  flags.Bool(&unregisterFlag, "unregister",
             "Unregister as default .indd handler");
  bool whichFlag;
  bool jsonFlag;
  flags.Bool(&whichFlag, "which",
             "Report the release that would open each document, and why");
  flags.Bool(&jsonFlag, "json", "Write the report of -which as JSON");

  std::unique_ptr<Notifier> notifier = NewDesktopNotifier(kAppName);

  switch (flags.Parse(
      CommandLineWords(std::vector<std::string>(argv + 1, argv + argc)))) {
    case FlagSet::Result::kOk: break;
    case FlagSet::Result::kHelp: return kExitHelp;
    case FlagSet::Result::kError: return kExitUsage;
  }

  if (registerFlag) {
    if (Error err = RegisterHandler()) {
      LogLine("Failed to register: " + err.message());
      return 1;
    }
    Print("Successfully registered as default .indd handler.\n");
    return 0;
  }

  if (unregisterFlag) {
    UnregisterHandler();
    Print("Successfully unregistered.\n");
    return 0;
  }

  if (whichFlag) {
    if (flags.Args().empty()) {
      flags.Refuse("flag needs a document or folder: -which");
      return kExitUsage;
    }
    // A report that did not reach its reader is one that could not be
    // made, which a script must not take for its verdict.
    *lostStatus = kReportCouldNotRun;
    return ReportWhich(flags.Args(), jsonFlag);
  }
  if (jsonFlag) {
    flags.Refuse("flag given without -which: -json");
    return kExitUsage;
  }

  // The releases this run hands documents to, whichever road it takes.
  RunningReleases running(SystemProcessList());
  if (!flags.Args().empty()) {
    if (Error err = openFile(flags.Args()[0], *notifier, running)) {
      LogLine(err.message());
      return 1;
    }
    return 0;
  }

  // Opened by the Finder, the documents come as events, not arguments.
  if (StartedToReceiveDocuments()) {
    // Standard output and error go nowhere then; the log keeps a copy.
    KeepHandOverLog();
    std::unique_ptr<DocumentEvents> events;
    if (Error err = OpenDocumentEvents(&events)) {
      LogLine(Error::Wrap("cannot receive the documents handed over", err)
                  .message());
    } else {
      return openHandedOverDocuments(*events, *notifier, running);
    }
  }

  LogLine("Usage: folioswitch [options] <path-to-file.indd>");
  LogLine("Options:");
  std::string listing = flags.Defaults();
  std::fwrite(listing.data(), 1, listing.size(), stderr);
  return 0;
}

int Main(int argc, char** argv) {
  IgnoreBrokenPipeSignal();
  int lostStatus = 1;
  const int status = RunRoad(argc, argv, &lostStatus);
  return FinishOutput(status, lostStatus);
}

}  // namespace fsw
