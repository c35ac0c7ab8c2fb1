#include "os/document_events.h"

#include "util/path.h"

namespace fsw {

bool IsBundleExecutable(std::string_view exePath) {
  std::string macos = DirPath(exePath);
  std::string contents = DirPath(macos);
  std::string bundle = BasePath(DirPath(contents));
  return BasePath(macos) == "MacOS" && BasePath(contents) == "Contents" &&
         bundle.size() > 4 && bundle.ends_with(".app");
}

bool IsOnlyProcessSerialNumber(const std::vector<std::string>& args) {
  return args.size() == 1 && args[0].starts_with("-psn_");
}

}  // namespace fsw
