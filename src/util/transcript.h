// A copy of the lines the program writes, for a place where a person can
// read them later: started by the system, the program's standard output and
// error go nowhere.
#ifndef FOLIOSWITCH_UTIL_TRANSCRIPT_H_
#define FOLIOSWITCH_UTIL_TRANSCRIPT_H_

#include <string_view>

namespace fsw {

class Transcript {
 public:
  virtual ~Transcript() = default;

  // One whole line as the logger writes it: the date and time, the text and
  // a line feed. The text may hold line feeds of its own, from a name that
  // has them: they are part of the line. Must not fail or wait long: what
  // cannot be kept is dropped.
  virtual void Append(std::string_view line) = 0;
};

// From now on, every line of standard output, given the date and time at
// which it is written, and every logger line also go to `transcript`; null
// stops the copy. A line of standard output is what Print is given up to
// and including a piece that ends with a line feed: the program prints each
// line, names and all, in one piece, so a line feed inside a piece (a file
// name can hold one) belongs to its line. The transcript is not owned and
// must outlive its use.
void SetTranscript(Transcript* transcript);

// Called by Print with what it writes, in pieces of any size.
void TranscribeOutput(std::string_view text);

// Called by LogLine with the whole line it writes.
void TranscribeLogLine(std::string_view line);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_TRANSCRIPT_H_
