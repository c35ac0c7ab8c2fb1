// The trust rule: which links are followed, whose a file is, which modes a
// replaced file keeps. The walks that apply it are tested in folders_test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "as_user.h"
#include "util/trust.h"

namespace fsw {
namespace {

TEST(KeptMode, OnlyFromOurOwnFileAndNeverDangerous) {
  const uid_t us = geteuid();
  const uid_t other = us == test::kNobody ? test::kNobody - 1 : test::kNobody;
  struct Case {
    const char* name;
    uid_t owner;
    mode_t old;
    mode_t defaultMode;
    mode_t kept;
  };
  const Case cases[] = {
      {"our private file", us, 0600, 0644, 0600},
      {"our executable", us, 0755, 0644, 0755},
      {"set-user-ID and everyone's write dropped", us, 04777, 0644, 0755},
      {"set-group-ID and sticky dropped", us, 03755, 0644, 0755},
      {"group write beyond the default dropped", us, 0664, 0644, 0644},
      {"write the default gives is kept", us, 0664, 0664, 0664},
      {"others' write the default lacks is dropped", us, 0666, 0664, 0664},
      {"another user's file: the default", other, 04777, 0644, 0644},
      {"another user's private file: the default", other, 0600, 0640, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat st {};
    st.st_uid = c.owner;
    st.st_mode = S_IFREG | c.old;
    EXPECT_EQ(KeptMode(st, c.defaultMode), c.kept);
  }
}

// A link is followed when it is ours or root's and stands in a folder that
// nobody else can write; a sticky folder keeps only the links of its owner
// and of ours.
TEST(JudgeLink, ByItsOwnerAndTheFolderItStandsIn) {
  const uid_t us = geteuid();
  const uid_t other = us == test::kNobody ? test::kNobody - 1 : test::kNobody;
  const uid_t third = us == 65532 ? 65531 : 65532;
  struct Case {
    const char* name;
    uid_t link;
    uid_t folder;
    mode_t folderMode;
    LinkTrust trust;
  };
  const Case cases[] = {
      {"ours in ours", us, us, 0755, LinkTrust::kFollowed},
      {"root's in root's", 0, 0, 0755, LinkTrust::kFollowed},
      {"root's in ours", 0, us, 0700, LinkTrust::kFollowed},
      {"ours in root's", us, 0, 0755, LinkTrust::kFollowed},
      {"another's in ours", other, us, 0755, LinkTrust::kOthersLink},
      {"another's in root's sticky", other, 0, 01777, LinkTrust::kOthersLink},
      {"root's in another's", 0, other, 0755, LinkTrust::kOthersFolder},
      {"ours in another's", us, other, 0755, LinkTrust::kOthersFolder},
      {"root's in another's sticky", 0, other, 01777, LinkTrust::kOthersFolder},
      {"root's in root's, group-writable", 0, 0, 0775, LinkTrust::kOpenFolder},
      {"root's in ours, writable by others", 0, us, 0757, LinkTrust::kOpenFolder},
      {"root's in root's sticky", 0, 0, 01777, LinkTrust::kFollowed},
      {"ours in root's sticky", us, 0, 01777, LinkTrust::kFollowed},
      {"ours in our own sticky", us, us, 01777, LinkTrust::kFollowed},
      {"root's in our own sticky", 0, us, 01777,
       us == 0 ? LinkTrust::kFollowed : LinkTrust::kOpenFolder},
      {"another's in another's", other, third, 0755, LinkTrust::kOthersLink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat link {
    }, folder{};
    link.st_uid = c.link;
    link.st_mode = S_IFLNK | 0777;
    folder.st_uid = c.folder;
    folder.st_mode = S_IFDIR | c.folderMode;
    EXPECT_EQ(JudgeLink(link, folder), c.trust);
  }
}

}  // namespace
}  // namespace fsw
