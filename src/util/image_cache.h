// The images that notifications show, kept in a private cache folder and
// passed by path: a notification server reads them from a file.
#ifndef FOLIOSWITCH_UTIL_IMAGE_CACHE_H_
#define FOLIOSWITCH_UTIL_IMAGE_CACHE_H_

#include <cstdint>
#include <span>
#include <string>

#include "util/error.h"

namespace fsw {

// Writes `image` into the private cache folder once, under a name made of
// its content, and gives its path; a file already there is reused when it
// holds the image. The folder is "folioswitch" in the cache folder
// (CacheFolder in util/home.h), made if need be and kept at mode 0700.
//
// It lives only in the running user's own folders (Owner::kOurs in
// util/folders.h): the base (an existing $XDG_CACHE_HOME, else the folder
// that is to hold it; or the home folder) must exist, it and every folder
// below it must be ours, and only the cache folders below it are made. Run as
// root with another user's $HOME (which sudo can leave), the cache would
// otherwise leave folders of root's in that user's home, or make a home that is
// missing.
Error CacheImage(std::span<const uint8_t> image, std::string* path);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_IMAGE_CACHE_H_
