/*
 * Loads libraries at run time and gives load and lookup failures the same prefix.
 */
#include "os/library.h"

#include <string>

namespace fsw {

Error OpenLibrary(const char* path, Library* library) {
  // RTLD_NOW makes an unresolved function fail here, not at its first call.
  library->reset(dlopen(path, RTLD_NOW | RTLD_LOCAL));
  if (*library) return Error();
  const char* reason = dlerror();
  return Error::New(std::string("load ") + path + ": " +
                    (reason ? reason : "unknown error"));
}

Error MissingSymbol(const char* path, const char* name) {
  return Error::New(std::string("load ") + path + ": no symbol " + name);
}

}  // namespace fsw
