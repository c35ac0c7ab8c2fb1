// The running processes as /proc shows them: one folder for each, named by
// its number, whose link "exe" names its executable.
#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "os/process_list.h"
#include "util/unique_dir.h"

namespace fsw {

namespace {

bool IsProcessNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

class ProcFs : public ProcessList {
 public:
  void Executables(std::vector<std::string>* paths) override {
    UniqueDir proc(opendir("/proc"));
    if (!proc) return;
    const int procFd = dirfd(proc.get());
    // "<number>/exe": a process number has at most ten digits.
    char link[16];
    char target[PATH_MAX];
    while (const dirent* e = readdir(proc.get())) {
      if (!IsProcessNumber(e->d_name)) continue;
      const size_t digits = std::strlen(e->d_name);
      if (digits > sizeof link - sizeof "/exe") continue;
      std::memcpy(link, e->d_name, digits);
      std::memcpy(link + digits, "/exe", sizeof "/exe");
      // Read through the listing's own descriptor. Another user's process
      // refuses (EACCES), an ended one and a kernel thread have no
      // executable (ENOENT); a path as long as the buffer may be cut short.
      const ssize_t n = readlinkat(procFd, link, target, sizeof target);
      if (n <= 0 || static_cast<size_t>(n) == sizeof target) continue;
      paths->emplace_back(target, static_cast<size_t>(n));
    }
  }
};

}  // namespace

ProcessList& SystemProcessList() {
  static ProcFs processes;
  return processes;
}

}  // namespace fsw
