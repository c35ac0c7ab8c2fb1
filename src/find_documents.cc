#include "find_documents.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "util/entry_type.h"
#include "util/error.h"
#include "util/unique_dir.h"
#include "util/unique_fd.h"

namespace fsw {

namespace {

// Every open of the walk: read-only, and never waiting on a pipe or a
// device that has nobody at its other end.
constexpr int kOpenFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

constexpr std::string_view kDocumentSuffixes[] = {".indd", ".indt"};
constexpr std::string_view kBundleSuffixes[] = {".app", ".bundle", ".framework",
                                                ".plugin"};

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

struct Entry {
  std::string name;
  bool folder = false;  // else a document
};

// A folder on the way down: its entries, and the next one to visit.
struct Frame {
  UniqueDir dir;  // owns the descriptor its entries are opened through
  std::string path;
  std::vector<Entry> entries;
  size_t next = 0;
};

void AssignChildPath(std::string* path, const std::string& dir,
                     const std::string& name) {
  path->assign(dir);
  if (!dir.empty() && dir.back() != '/') *path += '/';
  *path += name;
}

int OpenAt(int dirFd, const char* name, int flags) {
  int fd;
  do {
    fd = openat(dirFd, name, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::string Problem(std::string_view what, int errnum) {
  return std::string(what) + ": " + SysReason(errnum);
}

// Lists the folder open as `fd` into *frame: its documents and the folders
// to walk into, in byte order. A listing that fails anywhere keeps nothing
// and gives its problem.
std::string ReadFolder(UniqueFd fd, std::string path, Frame* frame) {
  frame->path = std::move(path);
  frame->dir = ListFolder(&fd);
  if (!frame->dir) return Problem("could not read folder", errno);
  DIR* dir = frame->dir.get();

  for (;;) {
    errno = 0;
    const dirent* e = readdir(dir);
    if (e == nullptr) {
      if (errno == 0) break;
      frame->entries.clear();
      return Problem("could not read folder", errno);
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (e->d_type == DT_LNK) continue;

    EntryType type = EntryType::kOther;
    // A file system that gives no type: a look at the entry itself. One
    // that cannot be looked at is taken as a file; opening it says why.
    if (EntryTypeOf(dirfd(dir), frame->path, e->d_name, e->d_type, fstatat,
                    &type)) {
      type = EntryType::kOther;
    }
    if (type == EntryType::kGone) continue;
    if (type == EntryType::kFolder) {
      if (!IsBundleName(name))
        frame->entries.push_back({std::string(name), true});
    } else if (IsDocumentName(name)) {
      frame->entries.push_back({std::string(name), false});
    }
  }
  // std::string compares its characters as unsigned bytes.
  std::sort(frame->entries.begin(), frame->entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return std::string();
}

// Visits the file open as `fd` if it is a regular one, or says what it is.
void VisitFile(UniqueFd fd, const std::string& path,
               const DocumentVisitor& visit) {
  struct stat st;
  if (fstat(fd.get(), &st) != 0) {
    visit({path, -1, Problem("could not open file", errno)});
  } else if (!S_ISREG(st.st_mode)) {
    visit({path, -1, "not a regular file"});
  } else {
    visit({path, fd.get(), ""});
  }
}

// Walks the folder open as `fd` to any depth, on a stack of its own: the
// depth costs memory, never the call stack.
void WalkFolder(UniqueFd fd, const std::string& path,
                const DocumentVisitor& visit) {
  std::vector<Frame> stack(1);
  std::string childPath;  // one buffer for every entry's path
  if (std::string problem = ReadFolder(std::move(fd), path, &stack.back());
      !problem.empty()) {
    visit({path, -1, problem});
    return;
  }
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.entries.size()) {
      stack.pop_back();
      continue;
    }
    const Entry& entry = top.entries[top.next++];
    AssignChildPath(&childPath, top.path, entry.name);
    const int dirFd = dirfd(top.dir.get());

    if (entry.folder) {
      UniqueFd child(OpenAt(dirFd, entry.name.c_str(),
                            kOpenFlags | O_DIRECTORY | O_NOFOLLOW));
      if (!child.valid()) {
        visit({childPath, -1, Problem("could not open folder", errno)});
        continue;
      }
      Frame frame;
      if (std::string problem = ReadFolder(std::move(child), childPath, &frame);
          !problem.empty()) {
        visit({childPath, -1, problem});
        continue;
      }
      stack.push_back(std::move(frame));  // `top` and `entry` end here
      continue;
    }

    UniqueFd file(OpenAt(dirFd, entry.name.c_str(), kOpenFlags | O_NOFOLLOW));
    if (!file.valid()) {
      // A link, on a file system that gave no type: not followed.
      if (errno == ELOOP) continue;
      visit({childPath, -1, Problem("could not open file", errno)});
      continue;
    }
    VisitFile(std::move(file), childPath, visit);
  }
}

void FindAt(const std::string& path, const DocumentVisitor& visit) {
  UniqueFd fd(OpenAt(AT_FDCWD, path.c_str(), kOpenFlags));
  if (!fd.valid()) {
    const int errnum = errno;
    struct stat st;
    const bool folder = stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    visit({path, -1,
           Problem(folder ? "could not open folder" : "could not open file",
                   errnum)});
    return;
  }
  struct stat st;
  if (fstat(fd.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
    WalkFolder(std::move(fd), path, visit);
    return;
  }
  VisitFile(std::move(fd), path, visit);
}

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

void FindDocuments(const std::vector<std::string>& paths,
                   const DocumentVisitor& visit) {
  for (const std::string& path : paths) FindAt(path, visit);
}

}  // namespace fsw
