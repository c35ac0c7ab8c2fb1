// The processes running now, seen through the paths of their executables.
#ifndef FOLIOSWITCH_OS_PROCESS_LIST_H_
#define FOLIOSWITCH_OS_PROCESS_LIST_H_

#include <string>
#include <vector>

namespace fsw {

class ProcessList {
 public:
  virtual ~ProcessList() = default;

  // Appends the path of the executable of each process running now, as the
  // system records it: absolute, with every symbolic link resolved. A
  // process whose executable cannot be read (another user's, one that has
  // ended meanwhile, the kernel's own) is passed over, and so is the whole
  // list where the system does not give it.
  virtual void Executables(std::vector<std::string>* paths) = 0;
};

// The system's list: on macOS through proc_listallpids and proc_pidpath,
// on Linux through /proc/PID/exe.
ProcessList& SystemProcessList();

}  // namespace fsw

#endif  // FOLIOSWITCH_OS_PROCESS_LIST_H_
