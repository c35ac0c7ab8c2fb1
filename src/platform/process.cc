/*
 * Each call fails at once with a fixed "not implemented" message and leaves its output arguments
 * unwritten, so callers must check the error first.
 */
#include "platform/process.h"

namespace fsw {

// Placeholders until process launch lands.
Error LookPath(const std::string& file, std::string*) {
  return Error::New("exec: \"" + file + "\": not implemented");
}
Error StartProcess(const std::string& path, const std::vector<std::string>&,
                   pid_t*) {
  return Error::New("fork/exec " + path + ": not implemented");
}
Error WaitProcess(pid_t, int) { return Error::New("wait: not implemented"); }

}  // namespace fsw
