// Which installed releases run, as the hand-over to `open` must know.
//
// Every InDesign release declares the same bundle identifier, and Launch
// Services hands a document to a running application of that identifier
// even when the one named lives at another path; only `open -n` (a new
// instance, even when one already runs) keeps it from doing so. So a
// document for a release that does not run, while another release does,
// goes to a new instance of its own release, or the running one takes it.
#ifndef FOLIOSWITCH_RUNNING_RELEASES_H_
#define FOLIOSWITCH_RUNNING_RELEASES_H_

#include <string>
#include <vector>

#include "find_app_darwin.h"
#include "os/process_list.h"

namespace fsw {

// How `open` is to find the application it hands a document to.
enum class Instance {
  kAny,  // `open -a`: an instance that runs takes it, else a new one
  kNew,  // `open -n -a`: a new instance, even when one already runs
};

// What one run of the program knows of the releases it hands documents
// to. It lives as long as the run, across all the documents it opens.
class RunningReleases {
 public:
  explicit RunningReleases(ProcessList& processes) : processes_(processes) {}

  // How the release at `appPath`, one of `installed`, is to be handed a
  // document: kNew when another installed release runs and that one does
  // not, else kAny. A release runs when the executable of a running process
  // lies inside its application (below the installed-version map's path, or
  // below the path that one resolves to when a symbolic link is on the way,
  // which is the path the system records for a process started from it),
  // and when this run has handed it a document already. The processes are
  // looked at only where that can matter: with two releases installed or
  // more, for a release not handed a document by this run.
  Instance InstanceFor(const std::string& appPath,
                       const InstalledVersions& installed);

  // Records that the release at `appPath` has been handed a document: from
  // now on it counts as running, also while it is still starting.
  void HandedOver(const std::string& appPath);

 private:
  bool WasHandedOver(const std::string& appPath) const;

  ProcessList& processes_;
  std::vector<std::string> handedOver_;  // a few at most
};

}  // namespace fsw

#endif  // FOLIOSWITCH_RUNNING_RELEASES_H_
