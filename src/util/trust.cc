#include "util/trust.h"

#include <unistd.h>

namespace fsw {

namespace {

// Root's, or the running user's.
bool TrustedOwner(uid_t uid) { return uid == geteuid() || uid == 0; }

}  // namespace

LinkTrust JudgeLink(const struct stat& link, const struct stat& folder) {
  if (!TrustedOwner(link.st_uid)) return LinkTrust::kOthersLink;
  if (!TrustedOwner(folder.st_uid)) return LinkTrust::kOthersFolder;
  if ((folder.st_mode & (S_IWGRP | S_IWOTH)) == 0) return LinkTrust::kFollowed;
  const bool kept = (folder.st_mode & S_ISVTX) != 0 &&
                    (link.st_uid == folder.st_uid || link.st_uid == geteuid());
  return kept ? LinkTrust::kFollowed : LinkTrust::kOpenFolder;
}

bool IsOurs(const struct stat& st) { return st.st_uid == geteuid(); }

bool IsOursOfKind(int fd, mode_t type, struct stat* st) {
  return fstat(fd, st) == 0 && (st->st_mode & S_IFMT) == type && IsOurs(*st);
}

mode_t KeptMode(const struct stat& old, mode_t defaultMode) {
  if (!IsOurs(old)) return defaultMode;
  const mode_t othersWrite = (S_IWGRP | S_IWOTH) & ~defaultMode;
  return old.st_mode & 0777 & ~othersWrite;
}

}  // namespace fsw
