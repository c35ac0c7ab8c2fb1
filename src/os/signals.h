// The program's signal dispositions.
#ifndef FOLIOSWITCH_OS_SIGNALS_H_
#define FOLIOSWITCH_OS_SIGNALS_H_

namespace fsw {

// Ignores SIGPIPE, so that writing to a pipe whose reader has gone fails
// with EPIPE, which the output keeps and reports, instead of killing the
// program in mid-road (after `open` has started, before the notification).
// Programs started afterwards still get SIGPIPE's default disposition.
void IgnoreBrokenPipeSignal();

}  // namespace fsw

#endif  // FOLIOSWITCH_OS_SIGNALS_H_
