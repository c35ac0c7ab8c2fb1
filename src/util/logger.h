// Lines on standard error, each prefixed with the local date and time:
// "2026/12/15 08:30:00 text\n".
#ifndef FOLIOSWITCH_UTIL_LOGGER_H_
#define FOLIOSWITCH_UTIL_LOGGER_H_

#include <ctime>
#include <string>
#include <string_view>

namespace fsw {

// The line as it is written: timestamp, text, and a line feed unless the
// text already ends with one.
std::string FormatLogLine(std::time_t when, std::string_view text);

// Writes one line to standard error in a single write. On a terminal, the
// bytes of the line that a terminal acts on are shown as escapes
// (ForTerminal); in a pipe or a file every byte stays as it is.
void LogLine(std::string_view text);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_LOGGER_H_
