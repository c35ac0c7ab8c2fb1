/*
 * Escapes a line only when its descriptor is a terminal, and keeps the closing line feed out of
 * EscapeControlBytes, which would write it as a visible \n.
 */
#include "util/terminal.h"

#include <unistd.h>

#include "util/quote.h"

namespace fsw {

std::string ForTerminal(int fd, std::string_view line) {
  if (fd < 0 || !isatty(fd)) return std::string(line);
  const bool closed = line.ends_with('\n');
  if (closed) line.remove_suffix(1);
  std::string shown = EscapeControlBytes(line);
  if (closed) shown += '\n';
  return shown;
}

}  // namespace fsw
