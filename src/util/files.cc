#include "util/files.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/path.h"

namespace fsw {

Error MakeAllDirs(const std::string& path, mode_t mode) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error();
    return Error::Sys("mkdir", path, ENOTDIR);
  }
  std::string parent = DirPath(path);
  if (parent != path && parent != "." && parent != "/") {
    if (Error err = MakeAllDirs(parent, mode)) return err;
  }
  if (mkdir(path.c_str(), mode) != 0) {
    int mkdirErr = errno;
    // Someone else may have made it in the meantime.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error();
    return Error::Sys("mkdir", path, mkdirErr);
  }
  return Error();
}

Error WriteAll(int fd, const std::string& path, const uint8_t* data,
               size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::Sys("write", path, errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return Error();
}

}  // namespace fsw
