#include "util/home.h"

#include <errno.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "util/path.h"

namespace fsw {

namespace {

// The running user's home folder in the password database, or "" when it
// has none.
std::string HomeInPasswords() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 1024);
  struct passwd entry;
  struct passwd* found = nullptr;
  int err;
  while ((err = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(),
                           &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (err != 0 || found == nullptr || found->pw_dir == nullptr) return "";
  return found->pw_dir;
}

}  // namespace

Error HomeFolder(HomeSource source, std::string* home) {
  const char* env = getenv("HOME");
  if (env != nullptr && *env != '\0') {
    if (source == HomeSource::kEnvironmentThenPasswords && *env != '/') {
      return Error::New("no home folder: $HOME is not an absolute path");
    }
    *home = env;
    return Error();
  }
  if (source == HomeSource::kEnvironmentOnly) {
    return Error::New("no home folder: $HOME is not set");
  }
  std::string found = HomeInPasswords();
  if (found.empty()) {
    return Error::New("no home folder: no entry in the password database");
  }
  *home = found;
  return Error();
}

Error CacheFolder(std::string* folder) {
  const char* cache = getenv("XDG_CACHE_HOME");
  if (cache != nullptr && *cache == '/') {
    *folder = CleanPath(cache);
    return Error();
  }
  std::string home;
  if (Error err = HomeFolder(HomeSource::kEnvironmentThenPasswords, &home)) {
    return err;
  }
  *folder = JoinPath(home, ".cache");
  return Error();
}

}  // namespace fsw
