// The user's home and cache folders, found in one place each.
#ifndef FOLIOSWITCH_UTIL_HOME_H_
#define FOLIOSWITCH_UTIL_HOME_H_

#include <string>

#include "util/error.h"

namespace fsw {

// Where the home folder may be read from.
enum class HomeSource {
  // $HOME when it is set and not empty, else the running user's entry in
  // the password database.
  kEnvironmentThenPasswords,
  // $HOME alone, when it is set and not empty, taken as it is (a relative
  // one is relative to the working directory).
  kEnvironmentOnly,
};

// Gives the running user's home folder as `source` says. With
// kEnvironmentThenPasswords a $HOME that is set and not empty must be
// absolute ("no home folder: $HOME is not an absolute path"), and the
// password database is not asked then; where the running user has no entry
// there, "no home folder: no entry in the password database". With
// kEnvironmentOnly, "no home folder: $HOME is not set" when it is unset or
// empty.
Error HomeFolder(HomeSource source, std::string* home);

// The cache folder's path, cleaned: $XDG_CACHE_HOME when it is absolute,
// else ".cache" in the home folder (HomeFolder with kEnvironmentThenPasswords,
// whose errors it gives).
Error CacheFolder(std::string* folder);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_HOME_H_
