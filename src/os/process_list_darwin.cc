// The running processes as the C library's process list gives them
// (<libproc.h>): their numbers, then the path of each one's executable.
#include <libproc.h>
#include <sys/proc_info.h>

#include <algorithm>
#include <vector>

#include "os/process_list.h"

namespace fsw {

namespace {

// Room for the processes started between counting them and listing them.
constexpr int kMoreProcesses = 64;

class LibProc : public ProcessList {
 public:
  void Executables(std::vector<std::string>* paths) override {
    // Without a buffer, the number of processes there are now.
    const int count = proc_listallpids(nullptr, 0);
    if (count <= 0) return;
    std::vector<int> pids(static_cast<size_t>(count + kMoreProcesses));
    const int listed = proc_listallpids(
        pids.data(), static_cast<int>(pids.size() * sizeof(int)));
    if (listed <= 0) return;
    pids.resize(std::min(pids.size(), static_cast<size_t>(listed)));
    char path[PROC_PIDPATHINFO_MAXSIZE];
    for (int pid : pids) {
      // The length of the path, or 0: another user's process that the
      // system keeps to itself, one that has ended meanwhile.
      const int n = proc_pidpath(pid, path, sizeof path);
      if (n > 0) paths->emplace_back(path, static_cast<size_t>(n));
    }
  }
};

}  // namespace

ProcessList& SystemProcessList() {
  static LibProc processes;
  return processes;
}

}  // namespace fsw
