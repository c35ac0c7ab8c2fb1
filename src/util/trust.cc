#include "util/trust.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "util/path.h"

namespace fsw {

namespace {

// Opening a folder by its name in the folder above, never through a link.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// As many links as the systems follow in one path.
constexpr int kMaxLinks = 40;
// How often a link that changes while it is read is looked at again.
constexpr int kLinkLooks = 3;

// One name still to walk, and the link of the path given that it comes
// from (empty for the path's own names): what messages name while walking
// inside the link.
struct Step {
  std::string name;
  std::string origin;
};

// Pushes the names of `path` onto `steps`, to be walked first in their
// order (the stack's top is its last element).
void PushNames(const std::string& path, const std::string& origin,
               std::vector<Step>* steps) {
  std::vector<Step> names;
  size_t i = 0;
  while (i <= path.size()) {
    size_t next = path.find('/', i);
    if (next == std::string::npos) next = path.size();
    std::string name = path.substr(i, next - i);
    i = next + 1;
    if (!name.empty() && name != ".") names.push_back({name, origin});
  }
  steps->insert(steps->end(), names.rbegin(), names.rend());
}

// Looks at the entry `name` of the folder open as `dir` without following
// it: `st` gets its status and, for a link, `target` what the same link
// holds. Gives 0 or the errno of the failure.
int LookAt(int dir, const std::string& name, struct stat* st,
           std::string* target) {
  std::vector<char> buf(PATH_MAX + 1);
#if defined(__linux__)
  // The link itself, open: its owner and its content come from one file,
  // whatever takes its name meanwhile.
  UniqueFd entry(openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!entry.valid()) return errno;
  if (fstat(entry.get(), st) != 0) return errno;
  if (!S_ISLNK(st->st_mode)) return 0;
  ssize_t n = readlinkat(entry.get(), "", buf.data(), buf.size());
#else
  // Read between two looks at the same link: a link put in its place
  // meanwhile is another file.
  ssize_t n = -1;
  for (int look = 0;; ++look) {
    if (fstatat(dir, name.c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISLNK(st->st_mode)) return 0;
    n = readlinkat(dir, name.c_str(), buf.data(), buf.size());
    if (n < 0) return errno;
    struct stat again;
    if (fstatat(dir, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno;
    }
    if (again.st_dev == st->st_dev && again.st_ino == st->st_ino) break;
    if (look + 1 == kLinkLooks) return EAGAIN;
  }
#endif
  if (n < 0) return errno;
  if (static_cast<size_t>(n) == buf.size()) return ENAMETOOLONG;
  target->assign(buf.data(), static_cast<size_t>(n));
  return 0;
}

UniqueFd OpenRoot() {
  return UniqueFd(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// WalkDown, with `notFolderOp` the operation that a file in the way of a
// folder fails ("mkdir" where folders are to be made).
Error Walk(int start, const std::string& startPath, const std::string& path,
           const char* notFolderOp, Walked* walked) {
  const bool absolute = !path.empty() && path[0] == '/';
  UniqueFd cur = absolute ? OpenRoot()
                          : UniqueFd(openat(start, ".", O_RDONLY | O_DIRECTORY |
                                                            O_CLOEXEC));
  std::string shown = absolute ? "/" : startPath;
  if (!cur.valid()) return Error::Sys("open", shown.empty() ? "." : shown, errno);
  std::vector<Step> steps;
  PushNames(path, "", &steps);
  int links = 0;
  while (!steps.empty()) {
    const Step step = steps.back();
    const std::string where =
        step.origin.empty() ? JoinPath(shown, step.name) : step.origin;
    if (step.name == "..") {
      // Never a link: the folder above the one open.
      UniqueFd up(openat(cur.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!up.valid()) return Error::Sys("open", where, errno);
      cur = std::move(up);
      if (step.origin.empty()) shown = where;
      steps.pop_back();
      continue;
    }
    UniqueFd next(openat(cur.get(), step.name.c_str(), kFolderFlags));
    if (next.valid()) {
      cur = std::move(next);
      if (step.origin.empty()) shown = where;
      steps.pop_back();
      continue;
    }
    const int openErr = errno;
    struct stat st;
    std::string target;
    if (int err = LookAt(cur.get(), step.name, &st, &target); err != 0) {
      if (err != ENOENT) return Error::Sys("open", where, err);
      // Only names of the path given are made; a link leads to what exists.
      if (!step.origin.empty()) return Error::Sys("mkdir", step.origin, EEXIST);
      for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        walked->missing.push_back(it->name);
      }
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      if (!MayFollowLink(st)) {
        return Error::New("open " + where +
                          ": link of another user's not followed");
      }
      if (++links > kMaxLinks) return Error::Sys("open", where, ELOOP);
      steps.pop_back();
      const std::string origin = step.origin.empty() ? where : step.origin;
      if (step.origin.empty()) shown = where;
      if (!target.empty() && target[0] == '/') {
        cur = OpenRoot();
        if (!cur.valid()) return Error::Sys("open", where, errno);
      }
      PushNames(target, origin, &steps);
      continue;
    }
    walked->blockedAtEnd = steps.size() == 1;
    if (!S_ISDIR(st.st_mode)) return Error::Sys(notFolderOp, where, ENOTDIR);
    // A folder that cannot be opened (not searchable), or that was swapped
    // for a link in between.
    return Error::Sys("open", where, openErr);
  }
  walked->folder = std::move(cur);
  walked->folderPath = shown;
  return Error();
}

}  // namespace

bool MayFollowLink(const struct stat& link) {
  return link.st_uid == geteuid() || link.st_uid == 0;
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

Error WalkDown(int start, const std::string& startPath,
               const std::string& path, Walked* walked) {
  return Walk(start, startPath, path, "mkdir", walked);
}

Error OpenFolder(const std::string& path, UniqueFd* folder) {
  Walked walked;
  if (Error err = Walk(AT_FDCWD, "", path, "open", &walked)) return err;
  if (!walked.missing.empty()) {
    return Error::Sys("open", JoinPath(walked.folderPath, walked.missing[0]),
                      ENOENT);
  }
  *folder = std::move(walked.folder);
  return Error();
}

Error MakeMissing(Walked* walked, mode_t mode, UniqueFd* folder) {
  UniqueFd cur = std::move(walked->folder);
  std::string path = walked->folderPath;
  if (!walked->missing.empty()) {
    const std::string first = JoinPath(path, walked->missing[0]);
    struct stat st;
    if (fstat(cur.get(), &st) != 0) return Error::Sys("mkdir", first, errno);
    if (!IsOurs(st)) return Error::Sys("mkdir", first, EACCES);
  }
  for (const std::string& name : walked->missing) {
    path = JoinPath(path, name);
    UniqueFd next;
    if (Error err = OpenFolderAt(cur.get(), name, path, mode, &next)) {
      return err;
    }
    cur = std::move(next);
  }
  *folder = std::move(cur);
  return Error();
}

Error MakeFolders(const std::string& path, mode_t mode, UniqueFd* folder) {
  Walked walked;
  if (Error err = WalkDown(AT_FDCWD, "", path, &walked)) return err;
  return MakeMissing(&walked, mode, folder);
}

Error OpenFolderAt(int dir, const std::string& name, const std::string& path,
                   mode_t mode, UniqueFd* folder) {
  for (int attempt = 0;; ++attempt) {
    int fd = openat(dir, name.c_str(), kFolderFlags);
    if (fd >= 0) {
      *folder = UniqueFd(fd);
      return Error();
    }
    int openErr = errno;
    if (openErr != ENOENT || attempt > 0) {
      // The systems disagree on what O_NOFOLLOW gives for a link to a
      // folder; both read the same here.
      struct stat st;
      if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) return Error::Sys("open", path, ELOOP);
        if (!S_ISDIR(st.st_mode)) return Error::Sys("mkdir", path, ENOTDIR);
      }
      return Error::Sys("open", path, openErr);
    }
    struct stat parent;
    if (fstat(dir, &parent) != 0) return Error::Sys("mkdir", path, errno);
    if (!IsOurs(parent)) return Error::Sys("mkdir", path, EACCES);
    // Made by another run in the meantime is as good.
    if (mkdirat(dir, name.c_str(), mode) != 0 && errno != EEXIST) {
      return Error::Sys("mkdir", path, errno);
    }
  }
}

}  // namespace fsw
