#include "util/output.h"

#include <errno.h>

#include <cstdio>

#include "util/error.h"
#include "util/logger.h"
#include "util/terminal.h"
#include "util/transcript.h"

namespace fsw {

namespace {

// The system's reason for the first write to standard output that failed,
// or 0. The C library drops what it could not write, so a later flush
// succeeds and only this remembers the loss.
int lostOutput = 0;

void RememberLoss() {
  if (lostOutput == 0) lostOutput = errno != 0 ? errno : EIO;
}

// Writes `text` to standard output's buffer, remembering a loss.
void Write(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    RememberLoss();
  }
}

}  // namespace

void Print(std::string_view text) {
  TranscribeOutput(text);
  Write(ForTerminal(fileno(stdout), text));
}

void PrintEscaped(std::string_view text) {
  TranscribeOutput(text);
  Write(text);
}

void PrintLines(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const size_t size = end == std::string_view::npos ? text.size() : end + 1;
    Print(text.substr(0, size));
    text.remove_prefix(size);
  }
}

void FlushOutput() {
  errno = 0;
  if (std::fflush(stdout) != 0) RememberLoss();
}

int FinishOutput(int status, int lostStatus) {
  FlushOutput();
  // Written by some other way than Print, and failed.
  if (lostOutput == 0 && std::ferror(stdout)) lostOutput = EIO;
  if (lostOutput == 0) return status;
  LogLine(
      Error::Sys("could not write to standard output", lostOutput).message());
  return lostStatus;
}

}  // namespace fsw
