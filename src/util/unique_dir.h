// A folder's listing (DIR*) that is closed when its owner goes.
#ifndef FOLIOSWITCH_UTIL_UNIQUE_DIR_H_
#define FOLIOSWITCH_UTIL_UNIQUE_DIR_H_

#include <dirent.h>

#include <memory>

#include "util/unique_fd.h"

namespace fsw {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// The listing of the folder open as `*fd`, which takes the descriptor over;
// null when it cannot be made, and `*fd` is left as it was.
inline UniqueDir ListFolder(UniqueFd* fd) {
  UniqueDir listing(fdopendir(fd->get()));
  if (listing) fd->Release();
  return listing;
}

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_UNIQUE_DIR_H_
