#include "find_documents.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "util/entry_type.h"
#include "util/unique_dir.h"
#include "util/unique_fd.h"

namespace fsw {

namespace {

// Every open of the walk: read-only, and never waiting on a pipe or a
// device that has nobody at its other end.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

// Leaves the access time of what is read as it was, where the system can
// (Linux); macOS has no such flag.
#ifdef O_NOATIME
constexpr int kNoAccessTime = O_NOATIME;
#else
constexpr int kNoAccessTime = 0;
#endif

constexpr std::string_view kDocumentSuffixes[] = {".indd", ".indt"};
constexpr std::string_view kBundleSuffixes[] = {".app", ".bundle", ".framework",
                                                ".plugin"};

// The folder a zip archive made on a Mac keeps its sidecars in, and the
// first bytes of an AppleDouble file.
constexpr std::string_view kSidecarFolder = "__MACOSX";
constexpr unsigned char kAppleDoubleMagic[4] = {0x00, 0x05, 0x16, 0x07};

// Whether `name` ends in `suffix` (lower-case ASCII), in any letter case.
bool EndsWithFolded(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  name.remove_prefix(name.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

int OpenOnce(int dirFd, const char* name, int flags) {
  int fd;
  do {
    fd = openat(dirFd, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Opens `name` with `flags`, leaving its access time alone where the system
// allows it: Linux does for the owner of a file (and for root), and refuses
// anyone else with EPERM, who then opens it as it is.
int OpenAt(int dirFd, const char* name, int flags) {
  const int fd = OpenOnce(dirFd, name, flags | kNoAccessTime);
  if (kNoAccessTime == 0 || fd >= 0 || errno != EPERM) return fd;
  return OpenOnce(dirFd, name, flags);
}

// Whether the file open as `fd` begins with AppleDouble's magic. Reads at
// its start without moving the file's position.
bool IsAppleDouble(int fd) {
  unsigned char magic[sizeof kAppleDoubleMagic];
  ssize_t n;
  do {
    n = pread(fd, magic, sizeof magic, 0);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof magic) &&
         std::memcmp(magic, kAppleDoubleMagic, sizeof magic) == 0;
}

// What makes a file or folder the same wherever it is met.
struct Identity {
  dev_t device;
  ino_t inode;
  bool operator==(const Identity&) const = default;
};

struct IdentityHash {
  size_t operator()(const Identity& id) const {
    return std::hash<uint64_t>()(static_cast<uint64_t>(id.inode) *
                                     0x9E3779B97F4A7C15u ^
                                 static_cast<uint64_t>(id.device));
  }
};

using Identities = std::unordered_set<Identity, IdentityHash>;

Identity IdentityOf(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// One entry of a folder still to visit: its name, in the folder's buffer of
// names. Eight bytes: a folder of a great many entries costs little more
// than their names.
struct Entry {
  uint32_t offset;  // of the name, which ends with a NUL
  uint16_t length;  // a name is at most 1024 bytes (macOS), 255 (Linux)
  bool folder;      // else a document
};

// A folder on the way down: its descriptor, the names it has left to
// visit, and where its path ends in the walk's path.
struct Frame {
  UniqueFd fd;  // what its entries are opened through
  std::string names;
  std::vector<Entry> entries;  // in byte order of their names
  size_t next = 0;
  size_t pathLength = 0;
  Identity identity{};

  std::string_view Name(const Entry& e) const {
    return {names.data() + e.offset, e.length};
  }

  // Once the last entry is taken, nothing of the folder is needed but its
  // identity (for the folders below it).
  void Release() {
    fd.Reset();
    names = std::string();
    entries = std::vector<Entry>();
    next = 0;
  }
};

class Walk {
 public:
  Walk(const std::vector<std::string>& paths, const DocumentVisitor& visit)
      : paths_(paths), visit_(visit) {}

  void Run() {
    // With several paths, a walk may meet one named later: it is visited
    // where it is met first, and not again. This look by name only tells
    // the walk which identities to remember; what is read is what Named
    // opens, and a name changed in between is at worst reported twice.
    if (paths_.size() > 1) {
      for (const std::string& path : paths_) {
        struct stat st;
        if (stat(path.c_str(), &st) == 0) {
          (S_ISDIR(st.st_mode) ? namedFolders_ : namedFiles_)
              .insert(IdentityOf(st));
        }
      }
    }
    for (const std::string& path : paths_) Named(path);
  }

 private:
  void Visit(Met met, int fd = -1, int errnum = 0, bool named = false) {
    visit_({path_, met, fd, errnum, named});
  }

  // A path of the command line, a link followed.
  void Named(const std::string& path) {
    path_ = path;
    UniqueFd fd(OpenAt(AT_FDCWD, path.c_str(), kOpenFlags));
    if (!fd.valid()) {
      const int errnum = errno;
      struct stat st;
      const bool folder = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      Visit(folder ? Met::kCannotOpenFolder : Met::kCannotOpenFile, -1, errnum,
            true);
      return;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0) {
      Visit(Met::kCannotOpenFile, -1, errno, true);
      return;
    }
    const bool folder = S_ISDIR(st.st_mode);
    // Named before, or met in a walk of a path named before.
    if (!(folder ? visitedFolders_ : visitedFiles_)
             .insert(IdentityOf(st))
             .second) {
      return;
    }
    if (folder) {
      Enter(std::move(fd), st, true);
      Descend();
    } else {
      File(std::move(fd), st, true);
    }
  }

  // Whether the folder met in a walk is met for the first time; remembers
  // it when it is named too.
  bool FirstMeeting(const Identity& id) {
    if (ancestors_.count(id) != 0 || visitedFolders_.count(id) != 0) {
      return false;
    }
    if (!namedFolders_.empty() && namedFolders_.count(id) != 0) {
      visitedFolders_.insert(id);
    }
    return true;
  }

  // Whether the file met in a walk was visited before, named or under
  // another name.
  bool Visited(const Identity& id) const {
    return !visitedFiles_.empty() && visitedFiles_.count(id) != 0;
  }

  // Remembers a file met in a walk where it could be met again: one with
  // several names, or one named too. The others, most, are not kept.
  void Remember(const struct stat& st) {
    if (st.st_nlink > 1 ||
        (!namedFiles_.empty() && namedFiles_.count(IdentityOf(st)) != 0)) {
      visitedFiles_.insert(IdentityOf(st));
    }
  }

  // The file open as `fd`, with its status `st`.
  void File(UniqueFd fd, const struct stat& st, bool named) {
    if (!S_ISREG(st.st_mode)) {
      Visit(Met::kNotRegularFile, -1, 0, named);
      return;
    }
    Visit(Met::kFile, fd.get(), 0, named);
  }

  // Lists the folder open as `fd`, at path_, onto the stack.
  void Enter(UniqueFd fd, const struct stat& st, bool named) {
    Frame frame;
    frame.pathLength = path_.size();
    frame.identity = IdentityOf(st);
    int errnum = 0;
    if (const Met problem = List(fd.get(), &frame, &errnum);
        problem != Met::kFile) {
      Visit(problem, -1, errnum, named);
      return;
    }
    frame.fd = std::move(fd);
    ancestors_.insert(frame.identity);
    stack_.push_back(std::move(frame));
  }

  // Reads the listing of the folder open as `fd` into *frame: its documents
  // and the folders to walk into, in byte order. The listing is read through
  // a descriptor of its own, closed with it, so that the folder's stays and
  // no listing's buffer is kept for each level: past the limit of open
  // files, that descriptor is what the folder cannot be opened for. A
  // listing that fails anywhere keeps nothing. Gives kFile, or the problem
  // and *errnum.
  Met List(int fd, Frame* frame, int* errnum) {
    UniqueFd listed(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!listed.valid()) {
      *errnum = errno;
      return Met::kCannotOpenFolder;
    }
    UniqueDir dir = ListFolder(&listed);
    if (!dir) {
      *errnum = errno;
      return Met::kCannotReadFolder;
    }
    for (;;) {
      errno = 0;
      const dirent* e = readdir(dir.get());
      if (e == nullptr) {
        if (errno == 0) break;
        *errnum = errno;
        return Met::kCannotReadFolder;
      }
      const std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (e->d_type == DT_LNK) continue;

      EntryType type = EntryType::kOther;
      // A file system that gives no type: a look at the entry itself. One
      // that cannot be looked at is taken as a file; opening it says why.
      if (EntryTypeOf(dirfd(dir.get()), path_, e->d_name, e->d_type, fstatat,
                      &type)) {
        type = EntryType::kOther;
      }
      if (type == EntryType::kGone) continue;
      const bool folder = type == EntryType::kFolder;
      if (folder ? IsBundleName(name) : !IsDocumentName(name)) continue;
      if (frame->names.size() + name.size() >= UINT32_MAX) {
        *errnum = EOVERFLOW;  // 4 GB of names in one folder
        return Met::kCannotReadFolder;
      }
      frame->entries.push_back({static_cast<uint32_t>(frame->names.size()),
                                static_cast<uint16_t>(name.size()), folder});
      frame->names.append(name.data(), name.size() + 1);  // and its NUL
    }
    // std::string_view compares its characters as unsigned bytes.
    std::sort(frame->entries.begin(), frame->entries.end(),
              [frame](const Entry& a, const Entry& b) {
                return frame->Name(a) < frame->Name(b);
              });
    return Met::kFile;
  }

  // Walks the folders on the stack to any depth, on the walk's own stack:
  // the depth costs memory, never the call stack.
  void Descend() {
    while (!stack_.empty()) {
      Frame& top = stack_.back();
      if (top.next == top.entries.size()) {
        ancestors_.erase(top.identity);
        stack_.pop_back();
        continue;
      }
      const Entry entry = top.entries[top.next++];
      const bool last = top.next == top.entries.size();
      path_.resize(top.pathLength);
      if (!path_.empty() && path_.back() != '/') path_ += '/';
      path_ += top.Name(entry);
      const char* name = top.names.data() + entry.offset;

      if (entry.folder) {
        if (top.Name(entry) == kSidecarFolder) {
          Visit(Met::kSidecar);
          continue;
        }
        UniqueFd child(
            OpenAt(top.fd.get(), name, kOpenFlags | O_DIRECTORY | O_NOFOLLOW));
        const int errnum = errno;
        if (last) top.Release();  // `name` ends here
        struct stat st;
        if (!child.valid()) {
          Visit(Met::kCannotOpenFolder, -1, errnum);
        } else if (fstat(child.get(), &st) != 0) {
          Visit(Met::kCannotReadFolder, -1, errno);
        } else if (FirstMeeting(IdentityOf(st))) {
          Enter(std::move(child), st, false);  // `top` ends here
        }
        continue;
      }

      UniqueFd file(OpenAt(top.fd.get(), name, kOpenFlags | O_NOFOLLOW));
      if (!file.valid()) {
        // A link, on a file system that gave no type: not followed.
        if (errno != ELOOP) Visit(Met::kCannotOpenFile, -1, errno);
        continue;
      }
      struct stat st;
      if (fstat(file.get(), &st) != 0) {
        Visit(Met::kCannotOpenFile, -1, errno);
      } else if (Visited(IdentityOf(st))) {
        // Visited already, named or under another name.
      } else if (S_ISREG(st.st_mode) && IsSidecarName(top.Name(entry)) &&
                 IsAppleDouble(file.get())) {
        // Not remembered: named too, it is read.
        Visit(Met::kSidecar);
      } else {
        Remember(st);
        File(std::move(file), st, false);
      }
    }
  }

  const std::vector<std::string>& paths_;
  const DocumentVisitor& visit_;
  // The path of what is being visited: one buffer, cut back as the walk
  // climbs.
  std::string path_;
  std::vector<Frame> stack_;
  // The folders on the stack, released or not.
  Identities ancestors_;
  // With several paths, what they name.
  Identities namedFolders_, namedFiles_;
  // The paths named, the folders walked that are named too, and the files
  // that can be met again.
  Identities visitedFolders_, visitedFiles_;
};

}  // namespace

bool IsDocumentName(std::string_view name) {
  for (std::string_view suffix : kDocumentSuffixes) {
    if (EndsWithFolded(name, suffix)) return true;
  }
  return false;
}

bool IsBundleName(std::string_view name) {
  for (std::string_view suffix : kBundleSuffixes) {
    if (EndsWithFolded(name, suffix)) return true;
  }
  return false;
}

bool IsSidecarName(std::string_view name) { return name.starts_with("._"); }

void FindDocuments(const std::vector<std::string>& paths,
                   const DocumentVisitor& visit) {
  Walk(paths, visit).Run();
}

}  // namespace fsw
