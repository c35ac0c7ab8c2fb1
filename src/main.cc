#include "main.h"

#include <cstdio>
#include <vector>

#include "assets.h"
#include "find_app_darwin.h"
#include "handover.h"
#include "os/document_events.h"
#include "os/process.h"
#include "os/signals.h"
#include "parse_file.h"
#include "register_mac.h"
#include "util/flags.h"
#include "util/logger.h"
#include "util/output.h"
#include "util/path.h"
#include "versions.h"

namespace fsw {

namespace {

constexpr char kAppName[] = "Folioswitch";

// Shows one notification, whose result is ignored. The call may wait (for
// the desktop, or for osascript), so the lines before it leave first.
void Show(Notifier& notifier, const std::string& title,
          const std::string& message, Bytes image, bool alertSound) {
  FlushOutput();
  notifier.Notify(title, message, image, alertSound);
}

// Shows a failure notification and returns `err` unchanged, so that every
// failing step reads as one statement.
Error Fail(Notifier& notifier, const std::string& title,
           const std::string& message, Error err) {
  Show(notifier, title, message, iconErr, /*alertSound=*/true);
  return err;
}

std::string VersionLine(const char* format, uint32_t major) {
  const std::string name(ReleaseName(major));
  char buf[256];
  std::snprintf(buf, sizeof buf, format, name.c_str(), major);
  return buf;
}

}  // namespace

Error openFile(const std::string& filePath, Notifier& notifier,
               const std::string& applicationsDir) {
  std::string absPath;
  if (Error err = AbsolutePath(filePath, &absPath)) {
    return Fail(notifier, "File not found",
                "Could not find file " + err.message(),
                Error::Wrap("could not get absolute path for file", err));
  }

  uint32_t fileMajorVersion;
  if (Error err = getInDesignVersion(absPath, &fileMajorVersion)) {
    return Fail(notifier, "Invalid file",
                "Error reading file '" + absPath + "': " + err.message(),
                Error::Wrap("error reading file '" + absPath + "'", err));
  }
  Print("File: " + absPath + "\n");
  Print(
      VersionLine("Detected File Version: %s (Major: %u)\n", fileMajorVersion));

  InstalledVersions installedVersions;
  if (Error err =
          findAllInstalledVersions(&installedVersions, applicationsDir)) {
    return Fail(notifier, "InDesign error",
                "Error detecting InDesign versions: " + err.message(),
                Error::Wrap("error finding installed versions", err));
  }
  if (installedVersions.empty()) {
    return Fail(
        notifier, "InDesign not found",
        "Failed: No InDesign versions found on this system",
        Error::New("failed: No InDesign versions found on this system"));
  }

  Choice chosen = selectVersionToLaunch(fileMajorVersion, installedVersions);
  if (chosen.major >= fileMajorVersion) {
    Print(VersionLine("... launching compatible version: %s (Major: %u)\n",
                      chosen.major));
  } else {
    Print("... WARNING: No compatible version found.\n");
    Print(
        VersionLine("... Launching latest available version: %s (Major: %u)\n",
                    chosen.major));
  }
  Print("Found application: " + chosen.appPath + "\n");

  if (Error err = launchApp(chosen.appPath, absPath)) {
    return Fail(notifier, "Failed",
                "failed to launch InDesign: " + err.message(),
                Error::Wrap("failed to launch InDesign", err));
  }

  Show(notifier, "Open",
       BasePath(absPath) + " opened in InDesign " +
           std::string(ReleaseName(chosen.major)),
       iconInfo, /*alertSound=*/false);
  Print("Successfully launched!\n");
  return Error();
}

Choice selectVersionToLaunch(uint32_t fileMajor,
                             const InstalledVersions& installed) {
  // The map keeps its keys in ascending unsigned order: the first key not
  // below fileMajor is the oldest compatible release.
  auto it = installed.lower_bound(fileMajor);
  if (it == installed.end()) it = std::prev(installed.end());
  return Choice{it->second, it->first};
}

Error launchApp(const std::string& appPath, const std::string& filePath) {
  std::string open;
  if (Error err = LookPath("open", &open)) return err;
  pid_t pid;
  return StartProcess(open, {"open", "-a", appPath, filePath}, &pid);
}

// Takes the road the command line asks for and returns its exit status.
static int RunRoad(int argc, char** argv) {
  FlagSet flags(argv[0]);
  bool registerFlag;
  bool unregisterFlag;
  flags.Bool(&registerFlag, "register", "Register as default .indd handler");
  flags.Bool(&unregisterFlag, "unregister",
             "Unregister as default .indd handler");

  std::unique_ptr<Notifier> notifier = NewDesktopNotifier(kAppName);

  switch (flags.Parse(std::vector<std::string>(argv + 1, argv + argc))) {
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

  if (!flags.Args().empty()) {
    if (Error err = openFile(flags.Args()[0], *notifier)) {
      LogLine(err.message());
      return 1;
    }
    return 0;
  }

  // Opened by the Finder, the documents come as events, not arguments.
  if (StartedToReceiveDocuments()) {
    std::unique_ptr<DocumentEvents> events;
    if (Error err = OpenDocumentEvents(&events)) {
      LogLine(Error::Wrap("cannot receive the documents handed over", err)
                  .message());
    } else {
      return openHandedOverDocuments(*events, *notifier);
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
  return FinishOutput(RunRoad(argc, argv));
}

}  // namespace fsw
