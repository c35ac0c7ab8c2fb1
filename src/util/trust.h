// Who owns what: the one place that decides what the program trusts of the
// files and folders it meets, and the walks down paths that apply it.
//
// The rule, whole:
// - A symbolic link is followed only when it belongs to the running user or
//   to root, wherever it stands: on the way to a folder or at its end. Root's
//   links are where the system put them (/home -> /usr/home); any other
//   user's may be swapped under us, so it is refused, never followed.
// - Folders are made, and files created, only inside folders of the running
//   user's. Run as root with another user's $HOME (which sudo can leave),
//   nothing of root's is left in that user's folders. Existing folders on
//   the way may be anyone's.
// - A replaced file keeps a mode only from a file of the running user's, and
//   then never the set-user-ID, set-group-ID or sticky bit, nor write
//   permission for group or others beyond what the default mode gives.
// - Paths are walked down through descriptors: each folder is opened from
//   the one above it without following a link by name, its owner is checked
//   with fstat, and a missing folder is made with mkdirat and opened with
//   openat in the folder that was checked.
#ifndef FOLIOSWITCH_UTIL_TRUST_H_
#define FOLIOSWITCH_UTIL_TRUST_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "util/error.h"
#include "util/unique_fd.h"

namespace fsw {

// Whether the link with status `link` may be followed: it belongs to the
// running user or to root.
bool MayFollowLink(const struct stat& link);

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

// Where a walk down a path ended.
struct Walked {
  UniqueFd folder;                   // the deepest folder reached
  std::string folderPath;            // its path, for messages
  std::vector<std::string> missing;  // the names below it that do not exist
  // The path's end is there, but is no folder that can be opened: a file of
  // another kind, or a folder that cannot be entered.
  bool blockedAtEnd = false;
};

// Walks down `path` from the folder open as `start` (AT_FDCWD for the
// working directory; an absolute path starts at the root), which
// `startPath` names in messages. Every folder is opened through the one
// above it; a link on the way is followed only as MayFollowLink allows, and
// otherwise fails with "open <link>: link of another user's not followed".
// When the path ends in a name that is missing, the walk stops at the
// deepest folder that exists, with the missing names; a link that leads to
// nothing fails as mkdir does on it ("mkdir <link>: file exists"). A file
// that is not a folder on the way fails with "mkdir <path>: not a
// directory", a folder that cannot be opened with "open <path>: <reason>";
// at the end of the path they fail the same way and set `blockedAtEnd`.
Error WalkDown(int start, const std::string& startPath,
               const std::string& path, Walked* walked);

// Opens the folder at `path` (relative to the working directory when not
// absolute), which must exist. Links as WalkDown follows them; a missing
// folder fails with "open <first missing>: no such file or directory".
Error OpenFolder(const std::string& path, UniqueFd* folder);

// Makes the names that `walked` misses, each in the one above it, with
// `mode` less the umask, and gives the last folder (`walked.folder` when
// none is missing). The folder they go in must be the running user's, or it
// fails as a folder that cannot be written does ("mkdir <first missing>:
// permission denied").
Error MakeMissing(Walked* walked, mode_t mode, UniqueFd* folder);

// WalkDown, then MakeMissing: the folder at `path` opened, made with its
// missing parents where need be.
Error MakeFolders(const std::string& path, mode_t mode, UniqueFd* folder);

// Opens the folder `name` inside the folder open as `dir`, and makes it
// first, with `mode` less the umask, when it is missing. `path` names it in
// errors. A link at the name is refused, never followed ("open <path>: too
// many levels of symbolic links"), and a file of another kind fails with
// "mkdir <path>: not a directory". A missing folder is made only inside a
// folder of the running user's; in any other it fails as in a folder that
// cannot be written ("mkdir <path>: permission denied").
Error OpenFolderAt(int dir, const std::string& name, const std::string& path,
                   mode_t mode, UniqueFd* folder);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_TRUST_H_
