#include "handover_log.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "util/files.h"
#include "util/path.h"
#include "util/quote.h"
#include "util/trust.h"
#include "util/unique_fd.h"

namespace fsw {

namespace {

// Opens the log file `name` of the folder open as `dir` for appending,
// making it when missing: a regular file of ours with one name, mode 0600.
Error OpenLogFile(int dir, const std::string& path, UniqueFd* fd,
                  struct stat* st) {
  UniqueFd opened(openat(
      dir, kLogName,
      O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
      0600));
  if (!opened.valid()) return Error::Sys("open", path, errno);
  if (!IsOursOfKind(opened.get(), S_IFREG, st) || st->st_nlink != 1) {
    return Error::New(path + " is not a log file of ours");
  }
  if ((st->st_mode & 07777) != 0600 && fchmod(opened.get(), 0600) != 0) {
    return Error::Sys("chmod", path, errno);
  }
  *fd = std::move(opened);
  return Error();
}

// Moves the log open as `*fd` aside when it has grown too big, and opens a
// new one in its place. Skipped while another run holds the log: it is doing
// the same.
Error RotateIfBig(int dir, const std::string& path, UniqueFd* fd,
                  struct stat* st) {
  if (st->st_size < kLogRotateSize ||
      flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
    return Error();
  }
  // Moved only when the name still holds the file that is open.
  const std::string old = std::string(kLogName) + ".1";
  struct stat named;
  if (fstatat(dir, kLogName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == st->st_dev && named.st_ino == st->st_ino &&
      renameat(dir, kLogName, dir, old.c_str()) != 0) {
    // The old log's name holds what a rename cannot replace, a folder most
    // likely, which is not ours to remove: the log goes on growing here
    // rather than stopping for good.
    flock(fd->get(), LOCK_UN);
    return Error();
  }
  fd->Reset();
  return OpenLogFile(dir, path, fd, st);
}

}  // namespace

Error HandOverLog::Open(const std::string& home,
                        std::unique_ptr<HandOverLog>* log) {
  if (home.empty() || home[0] != '/') {
    return Error::New("no home folder to keep a log in");
  }
  // The home folder itself may be reached through links of ours or root's,
  // as the system's own home folders sometimes are; nothing below it.
  UniqueFd dir;
  if (Error err = OpenFolder(home, &dir)) return err;
  struct stat st;
  if (!IsOursOfKind(dir.get(), S_IFDIR, &st)) {
    return Error::New(home + " is not a folder of ours");
  }
  std::string path = home;
  for (const char* name : {"Library", "Logs", "Folioswitch"}) {
    path = JoinPath(path, name);
    UniqueFd sub;
    if (Error err = OpenFolderAt(dir.get(), name, path, 0700, &sub)) {
      return err;
    }
    if (!IsOursOfKind(sub.get(), S_IFDIR, &st)) {
      return Error::New(path + " is not a folder of ours");
    }
    dir = std::move(sub);
  }
  path = JoinPath(path, kLogName);
  UniqueFd fd;
  if (Error err = OpenLogFile(dir.get(), path, &fd, &st)) return err;
  if (Error err = RotateIfBig(dir.get(), path, &fd, &st)) return err;
  log->reset(new HandOverLog(std::move(fd)));
  return Error();
}

void HandOverLog::Append(std::string_view line) {
  if (!fd_.valid()) return;
  if (line.ends_with('\n')) line.remove_suffix(1);
  std::string text = EscapeControlBytes(line);
  text += '\n';
  std::string_view left = text;
  while (!left.empty()) {
    ssize_t n = write(fd_.get(), left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fd_.Reset();
      return;
    }
    left.remove_prefix(static_cast<size_t>(n));
  }
}

std::string HandOverLogHome() {
  const char* home = getenv("HOME");
  if (home && *home) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 1024);
  struct passwd entry;
  struct passwd* found = nullptr;
  int err;
  while ((err = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(),
                           &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (err != 0 || found == nullptr || found->pw_dir == nullptr) return "";
  return found->pw_dir;
}

void KeepHandOverLog() {
  std::unique_ptr<HandOverLog> log;
  if (HandOverLog::Open(HandOverLogHome(), &log)) return;
  // Kept for the rest of the process, whose last lines come at its end.
  SetTranscript(log.release());
}

}  // namespace fsw
