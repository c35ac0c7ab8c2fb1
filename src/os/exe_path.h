// The path of the running program's executable.
#ifndef FOLIOSWITCH_OS_EXE_PATH_H_
#define FOLIOSWITCH_OS_EXE_PATH_H_

#include <string>

#include "util/error.h"

namespace fsw {

// The absolute path of the running executable, as the system records it.
// Fails with "cannot find executable path" when the system has none.
Error ExecutablePath(std::string* path);

// The path that opens the running executable's content, given `exePath`
// from ExecutablePath. On Linux that is /proc/self/exe, which opens the very
// file that runs, even once its name was removed or given to another file;
// elsewhere it is `exePath`.
std::string ExecutableToOpen(const std::string& exePath);

}  // namespace fsw

#endif  // FOLIOSWITCH_OS_EXE_PATH_H_
