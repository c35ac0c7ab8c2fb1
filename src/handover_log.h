// The hand-over road's log: ~/Library/Logs/Folioswitch/folioswitch.log,
// which Console.app lists. Started by the system, the program writes its
// lines to nowhere; a copy of each, with its date and time, goes here.
#ifndef FOLIOSWITCH_HANDOVER_LOG_H_
#define FOLIOSWITCH_HANDOVER_LOG_H_

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "util/error.h"
#include "util/transcript.h"
#include "util/unique_fd.h"

namespace fsw {

// Below the home folder.
inline constexpr char kLogFolder[] = "Library/Logs/Folioswitch";
inline constexpr char kLogName[] = "folioswitch.log";
// A log of this size (1 MiB) or more moves to "folioswitch.log.1" when next
// opened, replacing the one there. Where that name holds what a rename
// cannot replace (a folder), the log stays where it is and goes on growing.
inline constexpr off_t kLogRotateSize = 1 << 20;

class HandOverLog : public Transcript {
 public:
  // Opens the log below the home folder `home` for appending, making the
  // missing folders (mode 0700) and the file (mode 0600). Only in the
  // running user's own folders, from `home` down, and never through a link
  // below `home`; a file of another kind at the log's name is refused.
  static Error Open(const std::string& home, std::unique_ptr<HandOverLog>* log);

  HandOverLog(const HandOverLog&) = delete;
  HandOverLog& operator=(const HandOverLog&) = delete;

  // Appends the line in one write, as one line of plain, valid UTF-8: its
  // control characters, bytes that are not UTF-8, separators and
  // bidirectional controls are written as escapes (EscapeControlBytes), so
  // that a name with a line feed cannot make a line of its own, nor a
  // viewer of the log be driven by what a name holds. After a write fails, the log is
  // closed and every later line dropped.
  void Append(std::string_view line) override;

 private:
  explicit HandOverLog(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

// Copies every later line of the program into the log below the home
// folder (HomeFolder with HomeSource::kEnvironmentThenPasswords, util/home.h:
// $HOME, or where that is missing or empty, the running user's home folder
// in the password database; a relative $HOME gives no log), for the rest of
// the process. A log that cannot be opened, or no home folder, changes
// nothing else.
void KeepHandOverLog();

}  // namespace fsw

#endif  // FOLIOSWITCH_HANDOVER_LOG_H_
