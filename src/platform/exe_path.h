// The path of the running program's executable.
#ifndef FOLIOSWITCH_PLATFORM_EXE_PATH_H_
#define FOLIOSWITCH_PLATFORM_EXE_PATH_H_

#include <string>

#include "platform/error.h"

namespace fsw {

// The absolute path of the running executable, as the system records it.
// Fails with "cannot find executable path" when the system has none.
Error ExecutablePath(std::string* path);

}  // namespace fsw

#endif  // FOLIOSWITCH_PLATFORM_EXE_PATH_H_
