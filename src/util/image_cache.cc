#include "util/image_cache.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "util/files.h"
#include "util/folders.h"
#include "util/home.h"
#include "util/path.h"
#include "util/unique_fd.h"

namespace fsw {

namespace {

// Where the images go, below the user's cache folder.
constexpr char kCacheFolder[] = "folioswitch";

// 64-bit FNV-1a: names the image files by their content.
uint64_t Fnv1a64(std::span<const uint8_t> bytes) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (uint8_t b : bytes) {
    hash ^= b;
    hash *= 0x100000001b3u;
  }
  return hash;
}

// The folder for our images, made if need be, open: a directory of ours
// that nobody else may enter.
//
// No more is made than the last folder of the cache folder's path
// ($XDG_CACHE_HOME's own, or the home's ".cache") and ours in it: the folder
// that is to hold the cache folder must be there already (a home that is
// missing is never made, nor are the folders above $XDG_CACHE_HOME), and it
// and every folder from it down must be the running user's (Owner::kOurs).
// Run as root with another user's $HOME (which sudo can leave), the cache
// would otherwise leave folders of root's in that user's home. Links on the
// way are followed only as the trust rule allows.
Error OpenPrivateCacheFolder(Folder* folder) {
  std::string cache;
  if (Error err = CacheFolder(&cache)) {
    return Error::Wrap("no cache folder", err);
  }
  Folder holder;
  if (Error err = OpenFolder(DirPath(cache), &holder)) {
    return Error::Wrap("no cache folder", err);
  }
  if (Error err = MakeFolders(holder, JoinPath(BasePath(cache), kCacheFolder),
                              0700, Owner::kOurs, folder)) {
    return Error::Wrap("no cache folder", err);
  }
  // Made private through its descriptor.
  struct stat st;
  if (fstat(folder->fd.get(), &st) != 0) {
    return Error::Sys("stat", folder->path, errno);
  }
  if ((st.st_mode & 07777) != 0700 && fchmod(folder->fd.get(), 0700) != 0) {
    return Error::Sys("chmod", folder->path, errno);
  }
  return Error();
}

// Whether the regular file `name` of the folder open as `dir` holds exactly
// the bytes of `image`.
bool HoldsImage(int dir, const char* name, std::span<const uint8_t> image) {
  UniqueFd fd(
      openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat st;
  bool same = fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<size_t>(st.st_size) == image.size();
  std::vector<uint8_t> content(image.size());
  size_t got = 0;
  while (same && got < content.size()) {
    ssize_t n = read(fd.get(), content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return same && got == image.size() &&
         std::equal(content.begin(), content.end(), image.begin());
}

}  // namespace

Error CacheImage(std::span<const uint8_t> image, std::string* path) {
  Folder dir;
  if (Error err = OpenPrivateCacheFolder(&dir)) return err;
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.png",
                static_cast<unsigned long long>(Fnv1a64(image)));
  std::string target = JoinPath(dir.path, name);

  if (HoldsImage(dir.fd.get(), name, image)) {
    *path = target;
    return Error();
  }

  // Written aside and renamed into place, so a server never reads half an
  // image, and two runs at once both end with a whole one; what killed runs
  // left aside is swept first.
  if (Error err =
          ReplaceFileContent(dir, name, image.data(), image.size(), 0600)) {
    return err;
  }
  *path = target;
  return Error();
}

}  // namespace fsw
