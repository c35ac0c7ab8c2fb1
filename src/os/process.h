// Starting other programs: no shell, arguments passed one by one.
#ifndef FOLIOSWITCH_OS_PROCESS_H_
#define FOLIOSWITCH_OS_PROCESS_H_

#include <sys/types.h>

#include <string>
#include <vector>

#include "util/error.h"

namespace fsw {

// Finds the executable `file` in the directories of $PATH, in order; an
// empty entry stands for the current directory. Errors:
//   exec: "open": executable file not found in $PATH
//   exec: "open": cannot run executable found relative to current directory
Error LookPath(const std::string& file, std::string* path);

// Starts the program at `path` with `argv` (argv[0] included), the inherited
// environment and working directory, and /dev/null as standard input, output
// and error. No other descriptor is inherited, and SIGPIPE has its default
// disposition even where this program ignores it. Does not wait. On failure:
// "fork/exec <path>: <reason>".
Error StartProcess(const std::string& path,
                   const std::vector<std::string>& argv, pid_t* pid);

// Waits for `pid` to end, at most `timeoutMs` milliseconds; past that the
// process is killed and reaped, and an error returned. A status other than
// a clean exit 0 is an error too.
Error WaitProcess(pid_t pid, int timeoutMs);

// Waits for `pid` to end, at most `timeoutMs` milliseconds; past that the
// process is left running, *running is set and "still running" returned. A
// status other than a clean exit 0 is an error too.
Error WaitExit(pid_t pid, int timeoutMs, bool* running);

}  // namespace fsw

#endif  // FOLIOSWITCH_OS_PROCESS_H_
