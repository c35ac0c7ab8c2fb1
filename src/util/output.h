// Standard output: the program's progress, result and instruction lines.
//
// Every line goes through Print, and the first failure to write is kept, so
// that the end of a road can tell the user that lines were lost instead of
// ending as if they had been read.
#ifndef FOLIOSWITCH_UTIL_OUTPUT_H_
#define FOLIOSWITCH_UTIL_OUTPUT_H_

#include <string_view>

namespace fsw {

// Writes `text`, one line, to standard output, through its buffer: the
// program's own words and the names in them, and a closing line feed. Any
// other line feed in it comes from a name. On a terminal, the bytes of the
// line that a terminal acts on are shown as escapes (ForTerminal); in a pipe
// or a file every byte stays as it is.
void Print(std::string_view text);

// Writes `text` as Print does, and unchanged on a terminal too: for lines
// that hold nothing a terminal acts on, their names already escaped where
// the line was made, which a second escaping would only double.
void PrintEscaped(std::string_view text);

// Writes `text`, lines of the program's own, one line at a time with Print:
// each of its line feeds ends a line.
void PrintLines(std::string_view text);

// Sends what standard output holds on its way now: before a step that may
// wait, so that a reader of a pipe sees the lines at once, and before a line
// on standard error that must come after them.
void FlushOutput();

// The end of every road: flushes standard output and returns `status`, or,
// when anything written to standard output was lost, logs one line saying
// why and returns `lostStatus`.
int FinishOutput(int status, int lostStatus = 1);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_OUTPUT_H_
