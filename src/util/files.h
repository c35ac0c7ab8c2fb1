// File-system helpers shared by the units that write files.
#ifndef FOLIOSWITCH_UTIL_FILES_H_
#define FOLIOSWITCH_UTIL_FILES_H_

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "util/error.h"
#include "util/folders.h"
#include "util/unique_fd.h"

namespace fsw {

// Writes all `size` bytes to `fd`, over as many writes as it takes. `path`
// names the file in the error.
Error WriteAll(int fd, const std::string& path, const uint8_t* data,
               size_t size);

// Copies what is left to read from `in` into `out`, up to the end of `in`.
// The paths name the two files in errors ("read <inPath>: ...",
// "write <outPath>: ...").
Error CopyAll(int in, const std::string& inPath, int out,
              const std::string& outPath);

// A new version of a file, written beside it and put in its place with one
// rename: the name holds at every moment the old file whole or the new one
// whole, and whatever stands there (a link, a pipe) is replaced, never
// written through.
//
// The new file is ".<name>.tmp-" and six characters, three letters then
// three digits, in the same folder. It is made there once, private (0600),
// and from then on reached only through its descriptor and the folder's;
// it gets its final mode just before it takes the final name. It is only
// made in a folder of the running user's. It holds a lock (flock) for as
// long as it is being made. A run killed half-way leaves it behind; the
// next replacement of the same file removes it: only a regular file of the
// running user's, with exactly that name form, on which a lock can be taken
// at once, and only while the name still holds the file locked. A program
// that holds such a file open without a lock does not keep it.
class FileReplacement {
 public:
  FileReplacement() = default;
  // Removes the new file unless it has taken the final name.
  ~FileReplacement();
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;

  // For the file `name` in the folder `dir`, which may be closed
  // afterwards: removes what killed runs left for it, then creates the new
  // file, empty; it is to get `mode` less the umask.
  Error Begin(const Folder& dir, const std::string& name, mode_t mode);

  // The new file's path, for messages, and the new file open for writing.
  const std::string& tempPath() const { return tempPath_; }
  int fd() const { return fd_.get(); }

  // Makes the new file to get the mode of the regular file at the final
  // name, when there is one, as far as KeptMode (util/trust.h) allows: only
  // from a file of the running user's, never a set-ID or sticky bit, nor
  // more write permission for group or others than the mode given to
  // Begin. A link there is not followed.
  Error KeepMode();

  // Flushes the new file to disk.
  Error Sync();

  // Gives the new file exactly `mode` (no umask) now; Commit keeps it.
  Error SetMode(mode_t mode);

  // Flushes the new file to disk, gives it its final mode, and renames it
  // over the final name.
  Error Commit();

 private:
  UniqueFd dir_;
  std::string name_;      // the final name, in dir_
  std::string path_;      // the final name's path, for messages
  std::string tempName_;  // in dir_; empty once committed
  std::string tempPath_;  // for messages
  UniqueFd fd_;
  mode_t mode_ = 0600;    // the mode Commit gives
  bool modeSet_ = false;  // SetMode gave the mode already
};

// Replaces the file `name` in the folder `dir` with one that holds the
// `size` bytes of `data`, in one step (see FileReplacement). The mode of a
// regular file that was there is kept as KeepMode allows; a new file gets
// `mode` less the umask.
Error ReplaceFileContent(const Folder& dir, const std::string& name,
                         const uint8_t* data, size_t size, mode_t mode);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_FILES_H_
