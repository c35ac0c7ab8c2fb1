// File-system helpers shared by the units that write files.
#ifndef FOLIOSWITCH_UTIL_FILES_H_
#define FOLIOSWITCH_UTIL_FILES_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/error.h"

namespace fsw {

// Makes `path` and its missing parents as directories, new ones with `mode`
// (less the umask). An existing directory is fine; an existing file of
// another kind fails with "mkdir <path>: not a directory".
Error MakeAllDirs(const std::string& path, mode_t mode);

// Writes all `size` bytes to `fd`, over as many writes as it takes. `path`
// names the file in the error.
Error WriteAll(int fd, const std::string& path, const uint8_t* data,
               size_t size);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_FILES_H_
