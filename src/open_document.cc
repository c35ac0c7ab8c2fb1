#include "open_document.h"

#include <cstdio>
#include <iterator>

#include "assets.h"
#include "os/process.h"
#include "parse_file.h"
#include "util/output.h"
#include "util/path.h"
#include "versions.h"

namespace fsw {

namespace {

// Shows one notification, whose result is ignored. The call may wait (for
// the desktop, or for osascript), so the lines before it leave first.
void Show(Notifier& notifier, const std::string& title,
          const std::string& message, Bytes image, bool alertSound) {
  FlushOutput();
  // A notification is a courtesy: its failure changes nothing for the road.
  IgnoreError(notifier.Notify(title, message, image, alertSound));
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
               RunningReleases& running, const std::string& applicationsDir,
               pid_t* launched) {
  if (launched) *launched = 0;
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

  const Instance instance =
      running.InstanceFor(chosen.appPath, installedVersions);
  if (Error err = launchApp(chosen.appPath, absPath, instance, launched)) {
    return Fail(notifier, "Failed",
                "failed to launch InDesign: " + err.message(),
                Error::Wrap("failed to launch InDesign", err));
  }
  running.HandedOver(chosen.appPath);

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

Error launchApp(const std::string& appPath, const std::string& filePath,
                Instance instance, pid_t* pid) {
  std::string open;
  if (Error err = LookPath("open", &open)) return err;
  std::vector<std::string> argv = {"open"};
  if (instance == Instance::kNew) argv.push_back("-n");
  argv.insert(argv.end(), {"-a", appPath, filePath});
  pid_t started;
  if (Error err = StartProcess(open, argv, &started)) return err;
  if (pid) *pid = started;
  return Error();
}

}  // namespace fsw
