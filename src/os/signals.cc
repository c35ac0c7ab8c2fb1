#include "os/signals.h"

#include <signal.h>

namespace fsw {

namespace {

void DoNothing(int) {}

}  // namespace

void IgnoreBrokenPipeSignal() {
  // Caught rather than set to SIG_IGN: exec gives a caught signal its
  // default back, while an ignored one would stay ignored in every program
  // we start. signal() restarts interrupted calls.
  signal(SIGPIPE, DoNothing);
}

}  // namespace fsw
