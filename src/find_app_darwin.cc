#include "find_app_darwin.h"

namespace fsw {

// Placeholder until discovery lands: reports the folder as unreadable.
Error findAllInstalledVersions(InstalledVersions* found,
                               const std::string& applicationsDir) {
  found->clear();
  return Error::New("could not read " + applicationsDir + ": not implemented");
}

}  // namespace fsw
