// The road that opens one document: the release that suits it, chosen among
// those installed, and the hand-over to it.
#ifndef FOLIOSWITCH_OPEN_DOCUMENT_H_
#define FOLIOSWITCH_OPEN_DOCUMENT_H_

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "find_app_darwin.h"
#include "os/notify.h"
#include "running_releases.h"
#include "util/error.h"

namespace fsw {

// Opens the document at `filePath` in the installed release that suits it,
// reporting each step on standard output and the outcome through exactly
// one notification. The error's message is the whole chain of causes.
// `running` tells whether the release chosen must be started anew (see
// launchApp) and learns that it was handed the document. When `launched` is
// given, it receives the process id of the `open` started, or 0 when none
// was.
Error openFile(const std::string& filePath, Notifier& notifier,
               RunningReleases& running,
               const std::string& applicationsDir = kApplicationsDir,
               pid_t* launched = nullptr);

struct Choice {
  std::string appPath;
  uint32_t major = 0;
};

// The oldest installed release at least as new as `fileMajor`, or else the
// newest one. `installed` must not be empty.
Choice selectVersionToLaunch(uint32_t fileMajor,
                             const InstalledVersions& installed);

// Starts `open -a appPath filePath` (`open -n -a appPath filePath` for
// Instance::kNew) and returns without waiting for it; its process id goes
// into *pid when `pid` is given.
Error launchApp(const std::string& appPath, const std::string& filePath,
                Instance instance = Instance::kAny, pid_t* pid = nullptr);

}  // namespace fsw

#endif  // FOLIOSWITCH_OPEN_DOCUMENT_H_
