// An entry's own type, as the listings of folders take it.
#include "util/entry_type.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

namespace fsw {
namespace {

// The entry's own type: the one the listing gives, or, on file systems that
// give none, a look at the entry that does not follow a link.
TEST(EntryTypeOf, FallbackDoesNotFollowLinks) {
  // Stand-ins for fstatat. A link to a folder is a folder only when followed.
  StatAt linkToFolder = [](int, const char*, struct stat* st, int flags) {
    st->st_mode =
        (flags & AT_SYMLINK_NOFOLLOW) ? S_IFLNK | 0777 : S_IFDIR | 0755;
    return 0;
  };
  StatAt folder = [](int, const char*, struct stat* st, int) {
    st->st_mode = S_IFDIR | 0755;
    return 0;
  };
  StatAt gone = [](int, const char*, struct stat*, int) {
    errno = ENOENT;
    return -1;
  };
  StatAt denied = [](int, const char*, struct stat*, int) {
    errno = EACCES;
    return -1;
  };
  StatAt unused = [](int, const char*, struct stat*, int) {
    ADD_FAILURE() << "looked at an entry whose type was given";
    errno = EIO;
    return -1;
  };
  struct Case {
    const char* name;
    unsigned char dType;
    StatAt statAt;
    EntryType type;
    std::string error;
  } cases[] = {
      {"folder by its type", DT_DIR, unused, EntryType::kFolder, ""},
      {"link by its type", DT_LNK, unused, EntryType::kOther, ""},
      {"file by its type", DT_REG, unused, EntryType::kOther, ""},
      {"no type: a folder", DT_UNKNOWN, folder, EntryType::kFolder, ""},
      {"no type: a link to a folder", DT_UNKNOWN, linkToFolder,
       EntryType::kOther, ""},
      {"no type: gone since listed", DT_UNKNOWN, gone, EntryType::kGone, ""},
      {"no type: cannot look", DT_UNKNOWN, denied, EntryType::kOther,
       "lstat /Applications/Adobe InDesign 2024: permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryType type = EntryType::kOther;
    Error err = EntryTypeOf(-1, "/Applications", "Adobe InDesign 2024", c.dType,
                            c.statAt, &type);
    EXPECT_EQ(err.message(), c.error);
    EXPECT_EQ(type, c.type);
  }
}

}  // namespace
}  // namespace fsw
