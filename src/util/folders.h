// Walking down paths and making folders, through descriptors, as the trust
// rule (util/trust.h) allows.
//
// Each folder is opened from the one above it without following a link by
// name; a link met on the way is read from the link itself and followed
// only as JudgeLink allows; a missing folder is made with mkdirat in
// the folder that was checked and opened with openat there.
//
// The errors name the operation and the path as mkdir and open would:
// "mkdir <path>: <reason>", "open <path>: <reason>", and for a link the
// rule refuses "open <link>: link of another user's not followed",
// "open <link>: link in a folder of another user's not followed" or
// "open <link>: link in a folder that others can write not followed".
#ifndef FOLIOSWITCH_UTIL_FOLDERS_H_
#define FOLIOSWITCH_UTIL_FOLDERS_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "util/error.h"
#include "util/unique_fd.h"

namespace fsw {

// Whose folders MakeFolders and OpenOrMakeFolders accept. The callers
// differ in this alone:
// - kOurs: every folder, the one it starts in included, is the running
//   user's, whether it was there or is made; another's fails with "<path>
//   is not a folder of ours". For what is private to the user: the log's
//   folders, the image cache.
// - kAnyone: folders that are there may be anyone's and are only entered;
//   a missing one is made only inside a folder of the running user's, and
//   in any other fails as in a folder that cannot be written ("mkdir
//   <path>: permission denied"). For what the user names: the bundle and
//   its folders.
// Either way nothing of the running user's is made in another user's
// folder: run as root with another user's $HOME (which sudo can leave),
// that user would find folders of root's they cannot remove.
enum class Owner { kOurs, kAnyone };

// An open folder, and the path that names it in messages.
struct Folder {
  UniqueFd fd;
  std::string path;
};

// Opens the working directory itself, not by its name, which `path` names
// in messages ("." when empty); "open <path>: <reason>" when it cannot be
// opened.
Error OpenWorkingFolder(const std::string& path, Folder* folder);

// Opens the folder at `path` (relative to the working directory when not
// absolute), which must exist. Every folder on the way is opened through the
// one above it, and a link on the way is followed only as JudgeLink allows,
// otherwise failing as the file header says, naming the link. A missing
// folder fails with "open <first missing>: no such file or directory", a
// file that is no folder with "open <path>: not a directory", a folder that
// cannot be opened with "open <path>: <reason>".
Error OpenFolder(const std::string& path, Folder* folder);

// The one step that opens or makes folders: opens the folders `names`, each
// inside the one before, starting in `dir`, and makes each that is missing
// with `mode` less the umask; gives the last (a copy of `dir` when `names`
// is empty). Whose folders are accepted is `owner`'s rule. A link at a name
// is refused, never followed ("open <path>: too many levels of symbolic
// links"), and a file of another kind fails with "mkdir <path>: not a
// directory". A folder that another run makes between our look and our
// mkdirat is taken as it is, when the rule accepts it.
Error OpenOrMakeFolders(const Folder& dir,
                        const std::vector<std::string>& names, mode_t mode,
                        Owner owner, Folder* folder);

// The one way to make the folders of a path: walks down `path` from `start`
// (an absolute `path` from the root, whatever `start` is), as OpenFolder
// walks, and then opens or makes what is missing at its end, as
// OpenOrMakeFolders does, with `mode` less the umask; gives the folder at
// `path`, named JoinPath(start's path, `path`). Whose folders are accepted
// is `owner`'s rule, for the folders the path's own names reach as for
// those it makes (not for those inside a link it follows). A link that
// leads to nothing fails as mkdir does on it ("mkdir <link>: file exists"),
// a file that is not a folder on the way with "mkdir <path>: not a
// directory". When the path's end is there but is no folder that can be
// opened (a file of another kind, or a folder that cannot be entered), it
// fails the same way and sets `*blockedAtEnd`, when given.
Error MakeFolders(const Folder& start, const std::string& path, mode_t mode,
                  Owner owner, Folder* folder, bool* blockedAtEnd = nullptr);

// Looks at the entry `name` of the folder open as `dir` without following
// it: `st` gets its status and, for a link, `target` what that same link
// holds. The link is read through its own descriptor where the system can
// (Linux: O_PATH and readlinkat; macOS 13 and later: O_SYMLINK and
// freadlink); where it cannot (macOS 12), its owner is looked at through its
// descriptor, its content read by name, and a second look by name must find
// the very same link (device, inode, type and mode, owner, size, change and
// modification times), else it is read again. Gives 0 or the errno of the
// failure (EAGAIN for a link that kept changing while it was read).
int LookAtEntry(int dir, const std::string& name, struct stat* st,
                std::string* target);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_FOLDERS_H_
