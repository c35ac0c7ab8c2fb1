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

#include <functional>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/unique_fd.h"

namespace fsw {

// Whose folders OpenOrMakeFolders accepts. The callers differ in this
// alone:
// - kOurs: every folder, the one it starts in included, is the running
//   user's, whether it was there or is made; another's fails with "<path>
//   is not a folder of ours". For what is private to the user: the log's
//   folders, the image cache.
// - kAnyone: folders that are there may be anyone's and are only entered;
//   a missing one is made only inside a folder of the running user's, and
//   in any other fails as in a folder that cannot be written ("mkdir
//   <path>: permission denied"). For what the user names: the bundle and
//   its folders, a copy's folder.
// Either way nothing of the running user's is made in another user's
// folder: run as root with another user's $HOME (which sudo can leave),
// that user would find folders of root's they cannot remove.
enum class Owner { kOurs, kAnyone };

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
// above it; a link on the way is followed only as JudgeLink allows, and
// otherwise fails as the file header says, naming the link. When the path
// ends in a name that is missing, the walk stops at the deepest folder that
// exists, with the missing names; a link that leads to nothing fails as
// mkdir does on it ("mkdir <link>: file exists"). A file that is not a
// folder on the way fails with "mkdir <path>: not a directory", a folder
// that cannot be opened with "open <path>: <reason>"; at the end of the
// path they fail the same way and set `blockedAtEnd`.
Error WalkDown(int start, const std::string& startPath, const std::string& path,
               Walked* walked);

// Opens the folder at `path` (relative to the working directory when not
// absolute), which must exist. Links as WalkDown follows them; a missing
// folder fails with "open <first missing>: no such file or directory", and
// a file that is no folder with "open <path>: not a directory".
Error OpenFolder(const std::string& path, UniqueFd* folder);

// The one step that opens or makes folders: opens the folders `names`, each
// inside the one before, starting in the folder open as `dir` that
// `dirPath` names, and makes each that is missing with `mode` less the
// umask; gives the last (a copy of `dir` when `names` is empty). Whose
// folders are accepted is `owner`'s rule. A link at a name is refused,
// never followed ("open <path>: too many levels of symbolic links"), and a
// file of another kind fails with "mkdir <path>: not a directory". A folder
// that another run makes between our look and our mkdirat is taken as it
// is, when the rule accepts it.
Error OpenOrMakeFolders(int dir, const std::string& dirPath,
                        const std::vector<std::string>& names, mode_t mode,
                        Owner owner, UniqueFd* folder);

// WalkDown, then OpenOrMakeFolders with Owner::kAnyone for what is missing:
// the folder at `path` opened, made with its missing parents where need
// be (in a folder of another user's: "mkdir <first missing>: permission
// denied").
Error MakeFolders(const std::string& path, mode_t mode, UniqueFd* folder);

// For tests: runs `hook` with the link's name between the look at a link's
// owner and the read of what it holds; an empty one for none.
void BeforeLinkRead(std::function<void(const std::string& name)> hook);

// How a link's owner and content are read. kThroughDescriptor: both from
// the link opened itself (Linux: O_PATH; macOS 13 and later: O_SYMLINK and
// freadlink). kBetweenLooks: the owner from the link opened itself, the
// content by name, then a second look by name that must find the very
// same link (device, inode, type and mode, owner, size, change and
// modification times), else it is read again (macOS 12, which has no
// freadlink).
enum class LinkReading { kThroughDescriptor, kBetweenLooks };

// For tests: makes the walks read links the way `how` does, where the
// system can; gives the way used before.
LinkReading UseLinkReading(LinkReading how);

// Looks at the entry `name` of the folder open as `dir` without following
// it, the way UseLinkReading chose: `st` gets its status and, for a link,
// `target` what that same link holds. Gives 0 or the errno of the failure
// (EAGAIN for a link that kept changing while it was read).
int LookAtEntry(int dir, const std::string& name, struct stat* st,
                std::string* target);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_FOLDERS_H_
