// Libraries loaded when first needed, and their functions looked up by name.
#ifndef FOLIOSWITCH_OS_LIBRARY_H_
#define FOLIOSWITCH_OS_LIBRARY_H_

#include <dlfcn.h>

#include <memory>

#include "util/error.h"

namespace fsw {

// Unloads a library when its owner goes.
struct LibraryCloser {
  void operator()(void* handle) const { dlclose(handle); }
};
// A loaded library, unloaded when its owner goes.
using Library = std::unique_ptr<void, LibraryCloser>;

// Keeps `library` loaded for the rest of the process, for what lives in it
// until the end.
inline void KeepLoaded(Library library) {
  static_cast<void>(library.release());
}

// Loads the library at `path`; fails with "load <path>: <the loader's
// reason>".
Error OpenLibrary(const char* path, Library* library);

// The error for a library that lacks the function `name`:
// "load <path>: no symbol <name>".
Error MissingSymbol(const char* path, const char* name);

// Sets *function to the function `name` of `library`, typed as F; false
// when the library has no such symbol.
template <typename F>
bool LookupFunction(void* library, const char* name, F* function) {
  *function = reinterpret_cast<F>(dlsym(library, name));
  return *function != nullptr;
}

}  // namespace fsw

#endif  // FOLIOSWITCH_OS_LIBRARY_H_
