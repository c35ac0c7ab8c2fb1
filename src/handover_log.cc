#include "handover_log.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/files.h"
#include "util/folders.h"
#include "util/home.h"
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
  Folder homeFolder;
  if (Error err = OpenFolder(home, &homeFolder)) return err;
  Folder dir;
  if (Error err =
          OpenOrMakeFolders(homeFolder, {"Library", "Logs", "Folioswitch"},
                            0700, Owner::kOurs, &dir)) {
    return err;
  }
  struct stat st;
  const std::string path = JoinPath(dir.path, kLogName);
  UniqueFd fd;
  if (Error err = OpenLogFile(dir.fd.get(), path, &fd, &st)) return err;
  if (Error err = RotateIfBig(dir.fd.get(), path, &fd, &st)) return err;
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

void KeepHandOverLog() {
  std::string home;
  if (HomeFolder(HomeSource::kEnvironmentThenPasswords, &home)) return;
  std::unique_ptr<HandOverLog> log;
  if (HandOverLog::Open(home, &log)) return;
  // Kept for the rest of the process, whose last lines come at its end.
  SetTranscript(log.release());
}

}  // namespace fsw
