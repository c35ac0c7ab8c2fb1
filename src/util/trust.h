// Who owns what: the one place that decides what the program trusts of the
// files and folders it meets. The walks down paths that apply it are in
// util/folders.h.
//
// The rule, whole:
// - A symbolic link is followed only when it belongs to the running user or
//   to root, and stands in a folder that nobody else can write: a folder of
//   root's or of the running user's that its group and others cannot write,
//   or a sticky one (such as /tmp), where nobody may rename or remove what
//   another owns, for a link of the folder's owner's or of the running
//   user's. This holds wherever the link stands: on the way to a folder or
//   at its end. Root's links are where the system put them (/home ->
//   /usr/home); any other user's may be swapped under us, and so may a link
//   of root's in a folder that another user can write (one that root once
//   made there, renamed by her to the name we look for), so it is refused,
//   never followed.
// - Folders are made, and files created, only inside folders of the running
//   user's. Run as root with another user's $HOME (which sudo can leave),
//   nothing of root's is left in that user's folders. Existing folders on
//   the way may be anyone's.
// - A replaced file keeps a mode only from a file of the running user's, and
//   then never the set-user-ID, set-group-ID or sticky bit, nor write
//   permission for group or others beyond what the default mode gives.
#ifndef FOLIOSWITCH_UTIL_TRUST_H_
#define FOLIOSWITCH_UTIL_TRUST_H_

#include <sys/stat.h>
#include <sys/types.h>

namespace fsw {

// What the rule says of a link.
enum class LinkTrust {
  kFollowed,
  kOthersLink,    // the link belongs to another user
  kOthersFolder,  // it stands in a folder of another user's
  kOpenFolder,    // or in one that others can write, and keeps it not
};

// Whether the link with status `link`, standing in the folder with status
// `folder`, may be followed.
LinkTrust JudgeLink(const struct stat& link, const struct stat& folder);

// Whether the file with status `st` is the running user's: the only kind of
// folder that anything is made or created in.
bool IsOurs(const struct stat& st);

// Whether the file open as `fd` is of the kind `type` (S_IFDIR, S_IFREG) and
// the running user's; `st` gets its status.
bool IsOursOfKind(int fd, mode_t type, struct stat* st);

// The mode that a file replacing the one with status `old` gets, where a
// new file would get `defaultMode` (umask applied): the old file's
// permission bits when the running user owns it, less any write permission
// for group or others that `defaultMode` lacks; never the set-user-ID,
// set-group-ID or sticky bit. `defaultMode` for a file of another user's.
mode_t KeptMode(const struct stat& old, mode_t defaultMode);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_TRUST_H_
