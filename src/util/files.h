// File-system helpers shared by the units that write files.
#ifndef FOLIOSWITCH_UTIL_FILES_H_
#define FOLIOSWITCH_UTIL_FILES_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/error.h"

namespace fsw {

// Makes `path` and its missing parents as directories, new ones with `mode`
// (less the umask). An existing directory is fine; an existing file of
// another kind fails with "mkdir <path>: not a directory".
Error MakeAllDirs(const std::string& path, mode_t mode);

// The nearest of `path` and the folders above it that exists (links
// followed): where making `path` would begin.
std::string NearestExisting(std::string path);

// Fails unless `path` is a folder of the running user's (links followed).
// Nothing is made in a folder that fails this: run as root with another
// user's $HOME (which sudo can leave), folders of root's would be left in
// that user's home.
Error OwnFolder(const std::string& path);

// Writes all `size` bytes to `fd`, over as many writes as it takes. `path`
// names the file in the error.
Error WriteAll(int fd, const std::string& path, const uint8_t* data,
               size_t size);

// A new version of the file at a path, written beside it and put in its
// place with one rename: the name holds at every moment the old file whole
// or the new one whole, and whatever stands there (a link, a pipe) is
// replaced, never written through.
//
// The new file is ".<name>.tmp-XXXXXX" in the same folder, locked for as
// long as it is being made. A run killed half-way leaves it behind; the next
// replacement of the same file removes it, but never one that a running
// program still holds.
class FileReplacement {
 public:
  FileReplacement() = default;
  // Removes the new file unless it has taken the final name.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // Removes what killed runs left for `path`, then creates the new file
  // beside it, empty, with `mode` less the umask.
  Error Begin(const std::string& path, mode_t mode);

  // The new file's path, and the new file open for writing.
  const std::string& tempPath() const { return temp_; }
  int fd() const { return fd_; }

  // Gives the new file the mode of the regular file at the final name, when
  // there is one; a link there is not followed.
  Error KeepMode();

  // Flushes the new file to disk and renames it over the final name.
  Error Commit();

 private:
  std::string path_;
  std::string temp_;  // empty once committed
  int fd_ = -1;
};

// Replaces the file at `path` with one that holds the `size` bytes of
// `data`, in one step (see FileReplacement). The mode of a regular file that
// was there is kept; a new file gets `mode` less the umask.
Error ReplaceFileContent(const std::string& path, const uint8_t* data,
                         size_t size, mode_t mode);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_FILES_H_
