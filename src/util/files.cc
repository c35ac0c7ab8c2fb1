#include "util/files.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string_view>
#include <utility>
#include <vector>

#include "util/path.h"
#include "util/trust.h"
#include "util/unique_dir.h"
#include "util/unique_fd.h"

namespace fsw {

namespace {

// Between a file's name and the random part of its temporary files' names.
constexpr char kTempInfix[] = ".tmp-";
// The random part: three letters, then three digits. A name a person gives
// a file by hand ("backup", "old123") is not of that form, so the sweep
// leaves it alone.
constexpr size_t kTempLetters = 3;
constexpr size_t kTempDigits = 3;
constexpr char kLetters[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
// How many names are tried before creating the new file gives up.
constexpr int kTempAttempts = 100;

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The file-creation mask. Reading it means setting it; the program runs on
// one thread, so nothing is created in between.
mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// ".<name>.tmp-": how every temporary name for the file `name` begins.
std::string TempNamePrefix(const std::string& name) {
  return "." + name + kTempInfix;
}

// Whether `name` is one of the temporary names that begin with `prefix`.
bool IsTempName(std::string_view name, std::string_view prefix) {
  if (name.size() != prefix.size() + kTempLetters + kTempDigits ||
      !name.starts_with(prefix)) {
    return false;
  }
  std::string_view random = name.substr(prefix.size());
  for (size_t i = 0; i < random.size(); ++i) {
    if (i < kTempLetters ? !IsLetter(random[i]) : !IsDigit(random[i])) {
      return false;
    }
  }
  return true;
}

// A random part for a temporary name. Where the system gives no randomness
// the names are guessable, which costs only retries: the file is created
// only where no file of that name exists.
std::string RandomPart() {
  unsigned char bytes[kTempLetters + kTempDigits];
  if (getentropy(bytes, sizeof bytes) != 0) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t x = static_cast<uint64_t>(now.tv_nsec) ^
                 (static_cast<uint64_t>(getpid()) << 32);
    for (unsigned char& b : bytes) {
      x = x * 6364136223846793005u + 1442695040888963407u;
      b = static_cast<unsigned char>(x >> 56);
    }
  }
  std::string part;
  for (size_t i = 0; i < sizeof bytes; ++i) {
    part += i < kTempLetters ? kLetters[bytes[i] % (sizeof kLetters - 1)]
                             : static_cast<char>('0' + bytes[i] % 10);
  }
  return part;
}

// Removes the entry `name` of the folder open as `dir` when it is a regular
// file of the running user's that no running program holds locked: what a
// killed run left.
void RemoveIfAbandoned(int dir, const char* name) {
  // Not following a link, and not blocking: a pipe planted under the name
  // must not hold us up.
  UniqueFd fd(openat(
      dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return;
  struct stat held, named;
  if (fstat(fd.get(), &held) == 0 && S_ISREG(held.st_mode) && IsOurs(held) &&
      flock(fd.get(), LOCK_EX | LOCK_NB) == 0 &&
      fstatat(dir, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
    unlinkat(dir, name, 0);
  }
}

// Removes the temporary files of the file `name` in the folder open as `dir`
// that killed runs left. What cannot be looked at stays; the replacement
// does not depend on it.
void RemoveAbandonedTemps(int dir, const std::string& name) {
  const std::string prefix = TempNamePrefix(name);
  UniqueFd listed(openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listed.valid()) return;
  UniqueDir d = ListFolder(&listed);
  if (!d) return;
  while (dirent* e = readdir(d.get())) {
    if (IsTempName(e->d_name, prefix)) {
      RemoveIfAbandoned(dirfd(d.get()), e->d_name);
    }
  }
}

// Takes the lock that tells a running replacement from an abandoned one.
// Where the file system has no locks, the file goes unlocked.
void Lock(int fd) {
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

}  // namespace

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

Error CopyAll(int in, const std::string& inPath, int out,
              const std::string& outPath) {
  std::vector<uint8_t> buf(64 * 1024);
  for (;;) {
    ssize_t n = read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Error::Sys("read", inPath, errno);
    }
    if (n == 0) return Error();
    if (Error err =
            WriteAll(out, outPath, buf.data(), static_cast<size_t>(n))) {
      return err;
    }
  }
}

FileReplacement::~FileReplacement() {
  // Unlinked while still locked, so that no other run takes it for its own.
  if (!tempName_.empty()) unlinkat(dir_.get(), tempName_.c_str(), 0);
}

Error FileReplacement::Begin(const Folder& dir, const std::string& name,
                             mode_t mode) {
  const std::string& dirPath = dir.path;
  dir_ = UniqueFd(fcntl(dir.fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!dir_.valid()) return Error::Sys("open", dirPath, errno);
  // Nothing is created in another user's folder: that user could swap the
  // new file's name for a file of their choosing before it is renamed.
  struct stat folder;
  if (fstat(dir_.get(), &folder) != 0) {
    return Error::Sys("create file in", dirPath, errno);
  }
  if (!IsOurs(folder)) return Error::Sys("create file in", dirPath, EACCES);
  name_ = name;
  path_ = JoinPath(dirPath, name);
  mode_ = mode & ~CurrentUmask();
  modeSet_ = false;
  RemoveAbandonedTemps(dir_.get(), name);
  const std::string prefix = TempNamePrefix(name);
  for (int attempt = 0;; ++attempt) {
    std::string temp = prefix + RandomPart();
    UniqueFd fd(openat(dir_.get(), temp.c_str(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                       0600));
    if (!fd.valid()) {
      if (errno == EEXIST && attempt < kTempAttempts) continue;
      // The name tried is no real file: the folder is what failed.
      return Error::Sys("create file in", dirPath, errno);
    }
    Lock(fd.get());
    // Another run's clean-up may have removed it before the lock was ours.
    struct stat st;
    if (fstat(fd.get(), &st) == 0 && st.st_nlink == 0) continue;
    tempName_ = temp;
    tempPath_ = JoinPath(dirPath, temp);
    fd_ = std::move(fd);
    return Error();
  }
}

Error FileReplacement::KeepMode() {
  struct stat st;
  if (fstatat(dir_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return Error();
    return Error::Sys("lstat", path_, errno);
  }
  if (S_ISREG(st.st_mode)) mode_ = KeptMode(st, mode_);
  return Error();
}

Error FileReplacement::Sync() {
  if (fsync(fd_.get()) != 0) return Error::Sys("sync", tempPath_, errno);
  return Error();
}

Error FileReplacement::SetMode(mode_t mode) {
  if (fchmod(fd_.get(), mode) != 0)
    return Error::Sys("chmod", tempPath_, errno);
  mode_ = mode;
  modeSet_ = true;
  return Error();
}

Error FileReplacement::Commit() {
  if (Error err = Sync()) return err;
  if (!modeSet_) {
    if (Error err = SetMode(mode_)) return err;
  }
  // Renamed before it is closed: the lock keeps other runs off it until it
  // has its final name.
  if (renameat(dir_.get(), tempName_.c_str(), dir_.get(), name_.c_str()) != 0) {
    return Error::Sys("rename", tempPath_ + " " + path_, errno);
  }
  tempName_.clear();
  if (fd_.Reset() != 0) return Error::Sys("close", path_, errno);
  return Error();
}

Error ReplaceFileContent(const Folder& dir, const std::string& name,
                         const uint8_t* data, size_t size, mode_t mode) {
  FileReplacement replacement;
  if (Error err = replacement.Begin(dir, name, mode)) return err;
  if (Error err = replacement.KeepMode()) return err;
  if (Error err =
          WriteAll(replacement.fd(), replacement.tempPath(), data, size)) {
    return err;
  }
  return replacement.Commit();
}

}  // namespace fsw
