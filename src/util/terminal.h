// What a terminal is given of a line: nothing that it would act on.
#ifndef FOLIOSWITCH_UTIL_TERMINAL_H_
#define FOLIOSWITCH_UTIL_TERMINAL_H_

#include <string>
#include <string_view>

namespace fsw {

// `line` as it is written to the descriptor `fd`. Where `fd` is a terminal,
// every byte a name may bring that the terminal (or a reader of it) would
// act on is written as an escape, as in the hand-over log
// (EscapeControlBytes), except the line feed that closes the line. Anywhere
// else (a pipe, a file) the line stays exactly as it is.
std::string ForTerminal(int fd, std::string_view line);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_TERMINAL_H_
