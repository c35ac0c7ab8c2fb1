#include "platform/exe_path.h"

namespace fsw {

// Placeholder until registration lands.
Error ExecutablePath(std::string*) {
  return Error::New("cannot find executable path");
}

}  // namespace fsw
