#include "util/transcript.h"

#include <ctime>
#include <string>

#include "util/logger.h"

namespace fsw {

namespace {

Transcript* current = nullptr;
// Standard output written since its last line feed.
std::string partial;

}  // namespace

void SetTranscript(Transcript* transcript) {
  current = transcript;
  partial.clear();
}

void TranscribeOutput(std::string_view text) {
  if (current == nullptr) return;
  for (;;) {
    size_t end = text.find('\n');
    if (end == std::string_view::npos) break;
    partial += text.substr(0, end + 1);
    text.remove_prefix(end + 1);
    current->Append(FormatLogLine(std::time(nullptr), partial));
    partial.clear();
  }
  partial += text;
}

void TranscribeLogLine(std::string_view line) {
  if (current != nullptr) current->Append(line);
}

}  // namespace fsw
