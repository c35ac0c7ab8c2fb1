#include "util/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "util/path.h"

namespace fsw {

namespace {

// Between a file's name and the random part of its temporary files' names.
constexpr char kTempInfix[] = ".tmp-";
// The random part: mkostemp's six letters and digits.
constexpr size_t kTempRandom = 6;

// The file-creation mask. Reading it means setting it; the program runs on
// one thread, so nothing is created in between.
mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// ".<name>.tmp-": how every temporary name for `path` begins.
std::string TempNamePrefix(const std::string& path) {
  std::string prefix = ".";
  prefix += BasePath(path);
  prefix += kTempInfix;
  return prefix;
}

// Whether `name` is one of the temporary names that begin with `prefix`.
bool IsTempName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kTempRandom || !name.starts_with(prefix)) {
    return false;
  }
  for (char c : name.substr(prefix.size())) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                 (c >= '0' && c <= '9');
    if (!alnum) return false;
  }
  return true;
}

// Removes the entry `name` of the folder open as `dir` when it is a regular
// file that no running program holds locked: what a killed run left.
void RemoveIfAbandoned(int dir, const char* name) {
  // Not blocking: a pipe planted under the name must not hold us up.
  int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat held, named;
  if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
      flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
    unlinkat(dir, name, 0);
  }
  close(fd);
}

// Removes the temporary files of `path` that killed runs left. What cannot
// be looked at stays; the replacement does not depend on it.
void RemoveAbandonedTemps(const std::string& path) {
  const std::string prefix = TempNamePrefix(path);
  DIR* d = opendir(DirPath(path).c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (IsTempName(e->d_name, prefix)) RemoveIfAbandoned(dirfd(d), e->d_name);
  }
  closedir(d);
}

// Takes the lock that tells a running replacement from an abandoned one.
// Where the file system has no locks, the file goes unlocked.
void Lock(int fd) {
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

}  // namespace

Error MakeAllDirs(const std::string& path, mode_t mode) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error();
    return Error::Sys("mkdir", path, ENOTDIR);
  }
  std::string parent = DirPath(path);
  if (parent != path && parent != "." && parent != "/") {
    if (Error err = MakeAllDirs(parent, mode)) return err;
  }
  if (mkdir(path.c_str(), mode) != 0) {
    int mkdirErr = errno;
    // Someone else may have made it in the meantime.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Error();
    return Error::Sys("mkdir", path, mkdirErr);
  }
  return Error();
}

Error WriteAll(int fd, const std::string& path, const uint8_t* data,
               size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::Sys("write", path, errno);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return Error();
}

FileReplacement::~FileReplacement() {
  // Unlinked while still locked, so that no other run takes it for its own.
  if (!temp_.empty()) unlink(temp_.c_str());
  if (fd_ >= 0) close(fd_);
}

Error FileReplacement::Begin(const std::string& path, mode_t mode) {
  path_ = path;
  RemoveAbandonedTemps(path);
  const std::string pattern =
      JoinPath(DirPath(path), TempNamePrefix(path)) + "XXXXXX";
  for (;;) {
    std::string temp = pattern;
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return Error::Sys("open", pattern, errno);
    Lock(fd);
    // Another run's clean-up may have removed it before the lock was ours.
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_nlink == 0) {
      close(fd);
      continue;
    }
    temp_ = temp;
    fd_ = fd;
    break;
  }
  if (fchmod(fd_, mode & ~CurrentUmask()) != 0) {
    return Error::Sys("chmod", temp_, errno);
  }
  return Error();
}

Error FileReplacement::KeepMode() {
  struct stat st;
  if (lstat(path_.c_str(), &st) != 0) {
    if (errno == ENOENT) return Error();
    return Error::Sys("lstat", path_, errno);
  }
  if (!S_ISREG(st.st_mode)) return Error();
  if (fchmod(fd_, st.st_mode & 07777) != 0) {
    return Error::Sys("chmod", temp_, errno);
  }
  return Error();
}

Error FileReplacement::Commit() {
  if (fsync(fd_) != 0) return Error::Sys("sync", temp_, errno);
  // Renamed before it is closed: the lock keeps other runs off it until it
  // has its final name.
  if (rename(temp_.c_str(), path_.c_str()) != 0) {
    return Error::Sys("rename", temp_ + " " + path_, errno);
  }
  temp_.clear();
  int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) return Error::Sys("close", path_, errno);
  return Error();
}

std::string NearestExisting(std::string path) {
  struct stat st;
  while (stat(path.c_str(), &st) != 0 && errno == ENOENT && path != "/") {
    path = DirPath(path);
  }
  return path;
}

Error OwnFolder(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return Error::Sys("stat", path, errno);
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    return Error::New(path + " is not a folder of ours");
  }
  return Error();
}

Error ReplaceFileContent(const std::string& path, const uint8_t* data,
                         size_t size, mode_t mode) {
  FileReplacement replacement;
  if (Error err = replacement.Begin(path, mode)) return err;
  if (Error err = replacement.KeepMode()) return err;
  if (Error err =
          WriteAll(replacement.fd(), replacement.tempPath(), data, size)) {
    return err;
  }
  return replacement.Commit();
}

}  // namespace fsw
