#include "util/path.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace fsw {

std::string CleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t backtrack = 0;  // ".." elements of a relative path that must stay
  size_t i = 0;
  while (i < path.size()) {
    size_t next = path.find('/', i);
    if (next == std::string_view::npos) next = path.size();
    std::string_view elem = path.substr(i, next - i);
    i = next + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (parts.size() > backtrack) {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
        ++backtrack;
      }
      continue;
    }
    parts.push_back(elem);
  }

  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string JoinPath(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return "";
  if (a.empty()) return CleanPath(b);
  if (b.empty()) return CleanPath(a);
  std::string joined(a);
  joined += '/';
  joined += b;
  return CleanPath(joined);
}

std::string BasePath(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path
                                                     : path.substr(slash + 1));
}

std::string DirPath(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return CleanPath(path.substr(0, slash + 1));
}

Error WorkingDirectory(std::string* dir) {
  struct stat dot, pwd;
  const char* env = getenv("PWD");
  if (env && env[0] == '/' && stat(".", &dot) == 0 && stat(env, &pwd) == 0 &&
      dot.st_dev == pwd.st_dev && dot.st_ino == pwd.st_ino) {
    *dir = env;
    return Error();
  }
  // A folder may lie deeper than PATH_MAX: the buffer grows until the path
  // fits.
  std::vector<char> buf(PATH_MAX);
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return Error::Sys("getwd", errno);
    buf.resize(buf.size() * 2);
  }
  *dir = buf.data();
  return Error();
}

Error AbsolutePath(std::string_view path, std::string* abs) {
  if (!path.empty() && path[0] == '/') {
    *abs = CleanPath(path);
    return Error();
  }
  std::string cwd;
  if (Error err = WorkingDirectory(&cwd)) return err;
  *abs = JoinPath(cwd, path);
  return Error();
}

}  // namespace fsw
