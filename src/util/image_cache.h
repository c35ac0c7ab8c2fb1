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
// (CacheFolder in util/home.h), made if need be and kept at mode 0700, and
// only in the running user's own folders: which folders it may make, and
// whose they must be, is said where it makes them (image_cache.cc).
Error CacheImage(std::span<const uint8_t> image, std::string* path);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_IMAGE_CACHE_H_
