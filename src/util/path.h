// Lexical path operations and the process's working directory.
#ifndef FOLIOSWITCH_UTIL_PATH_H_
#define FOLIOSWITCH_UTIL_PATH_H_

#include <string>
#include <string_view>

#include "util/error.h"

namespace fsw {

// The shortest path naming the same file by lexical processing alone: no
// "." elements, ".." resolved against the element before it ("/.." is "/"),
// no repeated or trailing slashes; "." for an empty result.
std::string CleanPath(std::string_view path);

// The parts joined by "/", empty parts skipped, then cleaned; "" when all
// parts are empty.
std::string JoinPath(std::string_view a, std::string_view b);

// The last element ("/a/b.indd" -> "b.indd"); "/" for the root, "." for "".
std::string BasePath(std::string_view path);

// All but the last element, cleaned ("/a/b" -> "/a").
std::string DirPath(std::string_view path);

// The working directory. $PWD is preferred when it names the same
// directory, so the path reads as the user's shell shows it.
Error WorkingDirectory(std::string* dir);

// `path` made absolute against the working directory, then cleaned. Symbolic
// links are not resolved.
Error AbsolutePath(std::string_view path, std::string* abs);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_PATH_H_
