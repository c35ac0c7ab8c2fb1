// The type of an entry of a folder's listing, as the listings of the
// applications folder (find_app_darwin) and of the report's walk
// (find_documents) both take it.
#ifndef FOLIOSWITCH_UTIL_ENTRY_TYPE_H_
#define FOLIOSWITCH_UTIL_ENTRY_TYPE_H_

#include <sys/stat.h>

#include <string>

#include "util/error.h"

namespace fsw {

// An entry's own type: a link is never a folder, whatever it points to.
enum class EntryType { kFolder, kOther, kGone };

// fstatat, or a stand-in for it in a test.
using StatAt = int (*)(int dirFd, const char* name, struct stat* st, int flags);

// The type of the entry `name` of the folder `dir`, open as `dirFd`: the
// type the listing gave (`dType`, a dirent's d_type), or, on file systems
// that give none (DT_UNKNOWN), what `statAt` finds without following a link.
// An entry removed since it was listed is kGone; another failure is
// "lstat <dir>/<name>: <reason>".
Error EntryTypeOf(int dirFd, const std::string& dir, const char* name,
                  unsigned char dType, StatAt statAt, EntryType* type);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_ENTRY_TYPE_H_
