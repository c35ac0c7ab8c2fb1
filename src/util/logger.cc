#include "util/logger.h"

#include <errno.h>
#include <unistd.h>

#include "util/output.h"
#include "util/terminal.h"
#include "util/transcript.h"

namespace fsw {

std::string FormatLogLine(std::time_t when, std::string_view text) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);

  std::string line(stamp, n);
  line += text;
  if (line.empty() || line.back() != '\n') line += '\n';
  return line;
}

void LogLine(std::string_view text) {
  std::string line = FormatLogLine(std::time(nullptr), text);
  TranscribeLogLine(line);
  // Whatever standard output holds belongs before this line.
  FlushOutput();
  const std::string shown = ForTerminal(STDERR_FILENO, line);
  const char* p = shown.data();
  size_t left = shown.size();
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace fsw
