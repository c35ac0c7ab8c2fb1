// Error values: a message plus an optional cause.
//
// An empty Error means success. Each layer that adds context either wraps
// the cause (Wrap: "context: cause", cause stays reachable through cause())
// or only formats the cause's text into its own message (Format).
//
// Every Error must be looked at: a result dropped on purpose says so at the
// call, with IgnoreError and a comment.
#ifndef FOLIOSWITCH_UTIL_ERROR_H_
#define FOLIOSWITCH_UTIL_ERROR_H_

#include <memory>
#include <string>
#include <string_view>

namespace fsw {

class [[nodiscard]] Error {
 public:
  // No error.
  Error() = default;

  // A new error with `message` and no cause.
  static Error New(std::string message);
  // "context: <cause's message>", keeping `cause` reachable.
  static Error Wrap(std::string_view context, const Error& cause);
  // "context: <cause's message>", text only: the cause is not kept.
  static Error Format(std::string_view context, const Error& cause);
  // A failed system call on a path: "<op> <path>: <reason>", carrying errno.
  static Error Sys(std::string_view op, std::string_view path, int errnum);
  // A failed system call on no path: "<op>: <reason>", carrying errno.
  static Error Sys(std::string_view op, int errnum);

  explicit operator bool() const { return node_ != nullptr; }

  // The whole chain's text; empty for no error.
  const std::string& message() const;
  // The wrapped cause, or an empty Error.
  Error cause() const;
  // The errno of the innermost system error in the chain, or 0.
  int errnum() const;

 private:
  struct Node {
    std::string message;
    int errnum = 0;
    std::shared_ptr<const Node> cause;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  std::shared_ptr<const Node> node_;
};

// Drops `err` on purpose; a comment at the call says why.
inline void IgnoreError(const Error& err) { static_cast<void>(err); }

// The system's reason for `errnum` as a lower-case phrase, e.g.
// "no such file or directory".
std::string SysReason(int errnum);

// The end of input before anything was read, and in the middle of a record.
Error EofError();
Error UnexpectedEofError();

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_ERROR_H_
