#include "os/document_events.h"

#include <algorithm>

#include "util/path.h"

namespace fsw {

bool IsBundleExecutable(std::string_view exePath) {
  std::string macos = DirPath(exePath);
  std::string contents = DirPath(macos);
  std::string bundle = BasePath(DirPath(contents));
  return BasePath(macos) == "MacOS" && BasePath(contents) == "Contents" &&
         bundle.size() > 4 && bundle.ends_with(".app");
}

bool WaitForDocuments(DocumentEvents& events, std::chrono::milliseconds timeout,
                      std::deque<std::string>* documents) {
  const size_t before = documents->size();
  const DocumentEvents::Clock::time_point deadline = events.Now() + timeout;
  for (;;) {
    events.Look(std::min(deadline, events.Now() + kLongestLook), documents);
    if (documents->size() > before) return true;
    if (events.Now() >= deadline) break;
  }
  // A look that is already due takes what waits and waits for nothing.
  events.Look(events.Now(), documents);
  return documents->size() > before;
}

bool IsOnlyProcessSerialNumber(const std::vector<std::string>& args) {
  return args.size() == 1 && args[0].starts_with("-psn_");
}

}  // namespace fsw
