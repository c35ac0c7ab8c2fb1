#include "util/transcript.h"

#include <ctime>
#include <string>

#include "util/logger.h"

namespace fsw {

namespace {

Transcript* current = nullptr;
// Standard output written since the last piece that ended a line.
std::string partial;

}  // namespace

void SetTranscript(Transcript* transcript) {
  current = transcript;
  partial.clear();
}

void TranscribeOutput(std::string_view text) {
  if (current == nullptr || text.empty()) return;
  partial += text;
  if (text.back() != '\n') return;
  current->Append(FormatLogLine(std::time(nullptr), partial));
  partial.clear();
}

void TranscribeLogLine(std::string_view line) {
  if (current != nullptr) current->Append(line);
}

}  // namespace fsw
