#include "util/entry_type.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>

namespace fsw {

Error EntryTypeOf(int dirFd, const std::string& dir, const char* name,
                  unsigned char dType, StatAt statAt, EntryType* type) {
  if (dType != DT_UNKNOWN) {
    *type = dType == DT_DIR ? EntryType::kFolder : EntryType::kOther;
    return Error();
  }
  // Some file systems leave the type to a separate look at the entry.
  struct stat st;
  if (statAt(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) {
      *type = EntryType::kGone;
      return Error();
    }
    return Error::Sys("lstat", dir + "/" + name, errno);
  }
  *type = S_ISDIR(st.st_mode) ? EntryType::kFolder : EntryType::kOther;
  return Error();
}

}  // namespace fsw
