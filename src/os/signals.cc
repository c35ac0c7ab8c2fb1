#include "os/signals.h"

#include <signal.h>

namespace fsw {

void IgnoreBrokenPipeSignal() { signal(SIGPIPE, SIG_IGN); }

}  // namespace fsw
