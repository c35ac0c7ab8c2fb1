// Standard output: the program's progress, result and instruction lines.
//
// Every line goes through Print, and the first failure to write is kept, so
// that the end of a road can tell the user that lines were lost instead of
// ending as if they had been read.
#ifndef FOLIOSWITCH_UTIL_OUTPUT_H_
#define FOLIOSWITCH_UTIL_OUTPUT_H_

#include <string_view>

namespace fsw {

// Writes `text` to standard output, through its buffer.
void Print(std::string_view text);

// Sends what standard output holds on its way now: before a step that may
// wait, so that a reader of a pipe sees the lines at once, and before a line
// on standard error that must come after them.
void FlushOutput();

// The end of every road: flushes standard output and returns `status`, or,
// when anything written to standard output was lost, logs one line saying
// why and returns 1.
int FinishOutput(int status);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_OUTPUT_H_
