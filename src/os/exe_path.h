// The path of the running program's executable.
#ifndef FOLIOSWITCH_OS_EXE_PATH_H_
#define FOLIOSWITCH_OS_EXE_PATH_H_

#include <string>

#include "util/error.h"

namespace fsw {

// The absolute path of the running executable, as the system records it.
// Fails with "cannot find executable path" when the system has none.
Error ExecutablePath(std::string* path);

}  // namespace fsw

#endif  // FOLIOSWITCH_OS_EXE_PATH_H_
