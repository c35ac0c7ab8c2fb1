#include "util/folders.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <dlfcn.h>
#endif

#include "util/path.h"
#include "util/trust.h"

namespace fsw {

namespace {

// Opening a folder by its name in the folder above, never through a link.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// As many links as the systems follow in one path.
constexpr int kMaxLinks = 40;
// How often a link that changes while it is read is looked at again.
constexpr int kLinkLooks = 3;

// The messages of the walks, made here alone.
Error MkdirError(const std::string& path, int err) {
  return Error::Sys("mkdir", path, err);
}
Error OpenError(const std::string& path, int err) {
  return Error::Sys("open", path, err);
}
Error NotOurs(const std::string& path) {
  return Error::New(path + " is not a folder of ours");
}
Error LinkRefused(const std::string& path, LinkTrust trust) {
  const char* why = trust == LinkTrust::kOthersLink
                        ? ": link of another user's not followed"
                    : trust == LinkTrust::kOthersFolder
                        ? ": link in a folder of another user's not followed"
                        : ": link in a folder that others can write not "
                          "followed";
  return Error::New("open " + path + why);
}

// The entry `name` of the folder open as `dir`, opened itself without
// following it, into `entry`; `st` gets its status. Gives 0 or the errno.
int OpenEntryItself(int dir, const std::string& name, struct stat* st,
                    UniqueFd* entry) {
#if defined(__APPLE__)
  // O_SYMLINK opens anything else as it is, for reading: only a link is
  // opened, the rest needs no more than a look.
  if (fstatat(dir, name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISLNK(st->st_mode)) return 0;
  *entry = UniqueFd(
      openat(dir, name.c_str(), O_SYMLINK | O_RDONLY | O_NONBLOCK | O_CLOEXEC));
#else
  *entry = UniqueFd(openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
#endif
  if (!entry->valid()) return errno;
  if (fstat(entry->get(), st) != 0) return errno;
  return 0;
}

// Reads what the link open as `fd` holds into `buf`; -1 with errno ENOSYS
// where the system cannot read a link through its descriptor.
ssize_t ReadOpenLink(int fd, char* buf, size_t size) {
#if defined(__APPLE__)
  // freadlink came with macOS 13; looked up so that the program still
  // starts on 12.
  using Freadlink = ssize_t (*)(int, char*, size_t);
  static const auto freadlinkFn =
      reinterpret_cast<Freadlink>(dlsym(RTLD_DEFAULT, "freadlink"));
  if (freadlinkFn) return freadlinkFn(fd, buf, size);
  errno = ENOSYS;
  return -1;
#else
  return readlinkat(fd, "", buf, size);
#endif
}

#if defined(__APPLE__)
const struct timespec& ChangeTime(const struct stat& st) {
  return st.st_ctimespec;
}
const struct timespec& ModifyTime(const struct stat& st) {
  return st.st_mtimespec;
}
#else
const struct timespec& ChangeTime(const struct stat& st) { return st.st_ctim; }
const struct timespec& ModifyTime(const struct stat& st) { return st.st_mtim; }
#endif

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether two looks saw the same link, unchanged: a link put in its place
// may have been given the inode that the old one freed.
bool SameLink(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino &&
         a.st_mode == b.st_mode && a.st_uid == b.st_uid &&
         a.st_size == b.st_size && SameTime(ChangeTime(a), ChangeTime(b)) &&
         SameTime(ModifyTime(a), ModifyTime(b));
}

UniqueFd OpenRoot() {
  return UniqueFd(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Opens the folder `name` in the folder open as `dir`, or makes it first
// when missing and `dir` may hold what we make; `path` names it.
Error OpenOrMakeOne(int dir, const std::string& name, const std::string& path,
                    mode_t mode, UniqueFd* folder) {
  for (int attempt = 0;; ++attempt) {
    UniqueFd opened(openat(dir, name.c_str(), kFolderFlags));
    if (opened.valid()) {
      *folder = std::move(opened);
      return Error();
    }
    const int openErr = errno;
    if (openErr != ENOENT || attempt > 0) {
      // The systems disagree on what O_NOFOLLOW gives for a link to a
      // folder; both read the same here.
      struct stat st;
      if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return OpenError(path, ELOOP);
        if (!S_ISDIR(st.st_mode)) return MkdirError(path, ENOTDIR);
      }
      return OpenError(path, openErr);
    }
    struct stat parent;
    if (fstat(dir, &parent) != 0) return MkdirError(path, errno);
    if (!IsOurs(parent)) return MkdirError(path, EACCES);
    // Made by another run in the meantime is as good: opened next time
    // round, and judged as any folder that was there.
    if (mkdirat(dir, name.c_str(), mode) != 0 && errno != EEXIST) {
      return MkdirError(path, errno);
    }
  }
}

// Where a walk down a path ended.
struct Walked {
  Folder folder;                     // the deepest folder reached
  std::vector<std::string> missing;  // the names below it that do not exist
  // The path's end is there, but is no folder that can be opened: a file of
  // another kind, or a folder that cannot be entered.
  bool blockedAtEnd = false;
};

// A walk down a path in progress: the folder reached, and the names still
// to walk, the next one last. With Owner::kOurs, each folder that a name of
// the path itself is looked up in must be the running user's.
class Walk {
 public:
  Walk(int start, const std::string& startPath, const std::string& path,
       Owner owner)
      : absolute_(!path.empty() && path[0] == '/'),
        owner_(owner),
        shown_(absolute_ ? "/" : startPath) {
    cur_ =
        absolute_
            ? OpenRoot()
            : UniqueFd(openat(start, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    startErr_ = cur_.valid() ? 0 : errno;
    Push(path, "");
  }

  // Walks to the end or the first missing name; `notFolderOp` is what a
  // file in the way of a folder fails ("mkdir" where folders are made).
  Error Run(const char* notFolderOp, Walked* walked);

 private:
  // One name to walk, and the link of the path given that it comes from
  // (empty for the path's own names): what messages name inside a link.
  struct Step {
    std::string name;
    std::string origin;
  };

  // Pushes the names of `path`, to be walked in their order.
  void Push(const std::string& path, const std::string& origin);
  // Goes into the folder that the step's name holds.
  void Enter(const Step& step, const std::string& where, UniqueFd next);
  // Goes on through the link `where`, which holds `target`.
  Error Follow(const Step& step, const std::string& where,
               const struct stat& link, const std::string& target);

  const bool absolute_;
  const Owner owner_;
  std::string shown_;  // the path of the folder reached, for messages
  UniqueFd cur_;
  int startErr_;  // why the folder to start in could not be opened
  std::vector<Step> steps_;
  int links_ = 0;
};

void Walk::Push(const std::string& path, const std::string& origin) {
  std::vector<Step> names;
  for (size_t i = 0; i <= path.size();) {
    size_t next = path.find('/', i);
    if (next == std::string::npos) next = path.size();
    std::string name = path.substr(i, next - i);
    i = next + 1;
    if (!name.empty() && name != ".") names.push_back({name, origin});
  }
  steps_.insert(steps_.end(), names.rbegin(), names.rend());
}

void Walk::Enter(const Step& step, const std::string& where, UniqueFd next) {
  cur_ = std::move(next);
  if (step.origin.empty()) shown_ = where;
  steps_.pop_back();
}

Error Walk::Follow(const Step& step, const std::string& where,
                   const struct stat& link, const std::string& target) {
  struct stat folder;
  if (fstat(cur_.get(), &folder) != 0) return OpenError(where, errno);
  if (LinkTrust trust = JudgeLink(link, folder);
      trust != LinkTrust::kFollowed) {
    return LinkRefused(where, trust);
  }
  if (++links_ > kMaxLinks) return OpenError(where, ELOOP);
  steps_.pop_back();
  if (step.origin.empty()) shown_ = where;
  if (!target.empty() && target[0] == '/') {
    cur_ = OpenRoot();
    if (!cur_.valid()) return OpenError(where, errno);
  }
  Push(target, step.origin.empty() ? where : step.origin);
  return Error();
}

Error Walk::Run(const char* notFolderOp, Walked* walked) {
  if (!cur_.valid()) return OpenError(shown_.empty() ? "." : shown_, startErr_);
  while (!steps_.empty()) {
    const Step step = steps_.back();
    if (owner_ == Owner::kOurs && step.origin.empty()) {
      struct stat st;
      if (!IsOursOfKind(cur_.get(), S_IFDIR, &st)) return NotOurs(shown_);
    }
    const std::string where =
        step.origin.empty() ? JoinPath(shown_, step.name) : step.origin;
    if (step.name == "..") {
      // Never a link: the folder above the one open.
      UniqueFd up(openat(cur_.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!up.valid()) return OpenError(where, errno);
      Enter(step, where, std::move(up));
      continue;
    }
    UniqueFd next(openat(cur_.get(), step.name.c_str(), kFolderFlags));
    if (next.valid()) {
      Enter(step, where, std::move(next));
      continue;
    }
    const int openErr = errno;
    struct stat st;
    std::string target;
    if (int err = LookAtEntry(cur_.get(), step.name, &st, &target); err != 0) {
      if (err != ENOENT) return OpenError(where, err);
      // Only names of the path given are made; a link leads to what exists.
      if (!step.origin.empty()) return MkdirError(step.origin, EEXIST);
      for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
        walked->missing.push_back(it->name);
      }
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      if (Error err = Follow(step, where, st, target)) return err;
      continue;
    }
    walked->blockedAtEnd = steps_.size() == 1;
    if (!S_ISDIR(st.st_mode)) return Error::Sys(notFolderOp, where, ENOTDIR);
    // A folder that cannot be opened (not searchable), or that was swapped
    // for a link in between.
    return OpenError(where, openErr);
  }
  walked->folder = {std::move(cur_), shown_};
  return Error();
}

}  // namespace

int LookAtEntry(int dir, const std::string& name, struct stat* st,
                std::string* target) {
  std::vector<char> buf(PATH_MAX + 1);
  for (int look = 0; look < kLinkLooks; ++look) {
    UniqueFd link;
    if (int err = OpenEntryItself(dir, name, st, &link); err != 0) return err;
    if (!S_ISLNK(st->st_mode)) return 0;
    ssize_t n = ReadOpenLink(link.get(), buf.data(), buf.size());
    if (n < 0 && errno != ENOSYS) return errno;
    if (n < 0) {
      // Read by name, between the look through the descriptor and a second
      // look: a link put in its place meanwhile is another file.
      n = readlinkat(dir, name.c_str(), buf.data(), buf.size());
      if (n < 0) return errno;
      struct stat again;
      if (fstatat(dir, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
      }
      if (!SameLink(*st, again)) continue;
    }
    if (static_cast<size_t>(n) == buf.size()) return ENAMETOOLONG;
    target->assign(buf.data(), static_cast<size_t>(n));
    return 0;
  }
  return EAGAIN;
}

Error OpenWorkingFolder(const std::string& path, Folder* folder) {
  UniqueFd fd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return OpenError(path.empty() ? "." : path, errno);
  *folder = {std::move(fd), path};
  return Error();
}

Error OpenFolder(const std::string& path, Folder* folder) {
  Walked walked;
  if (Error err =
          Walk(AT_FDCWD, "", path, Owner::kAnyone).Run("open", &walked)) {
    return err;
  }
  if (!walked.missing.empty()) {
    return OpenError(JoinPath(walked.folder.path, walked.missing[0]), ENOENT);
  }
  *folder = std::move(walked.folder);
  return Error();
}

Error OpenOrMakeFolders(const Folder& dir,
                        const std::vector<std::string>& names, mode_t mode,
                        Owner owner, Folder* folder) {
  UniqueFd cur(fcntl(dir.fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!cur.valid()) return OpenError(dir.path, errno);
  std::string path = dir.path;
  for (size_t i = 0;; ++i) {
    if (owner == Owner::kOurs) {
      struct stat st;
      if (!IsOursOfKind(cur.get(), S_IFDIR, &st)) return NotOurs(path);
    }
    if (i == names.size()) break;
    path = JoinPath(path, names[i]);
    UniqueFd next;
    if (Error err = OpenOrMakeOne(cur.get(), names[i], path, mode, &next)) {
      return err;
    }
    cur = std::move(next);
  }
  *folder = {std::move(cur), path};
  return Error();
}

Error MakeFolders(const Folder& start, const std::string& path, mode_t mode,
                  Owner owner, Folder* folder, bool* blockedAtEnd) {
  Walked walked;
  Error err =
      Walk(start.fd.get(), start.path, path, owner).Run("mkdir", &walked);
  if (blockedAtEnd) *blockedAtEnd = walked.blockedAtEnd;
  if (err) return err;
  return OpenOrMakeFolders(walked.folder, walked.missing, mode, owner, folder);
}

}  // namespace fsw
