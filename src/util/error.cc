/*
 * Builds errors as immutable nodes held by shared pointers, so copying an Error shares its chain.
 * Each factory joins the full text up front, which lets message() return one node's string without
 * walking the chain. Causes are kept only for cause() and errnum() to follow.
 */
#include "util/error.h"

#include <cctype>
#include <cstring>

namespace fsw {

Error Error::New(std::string message) {
  return Error(
      std::make_shared<const Node>(Node{std::move(message), 0, nullptr}));
}

Error Error::Wrap(std::string_view context, const Error& cause) {
  std::string message(context);
  message += ": ";
  message += cause.message();
  // This node's own errnum stays 0, so errnum() looks past it to the cause.
  return Error(
      std::make_shared<const Node>(Node{std::move(message), 0, cause.node_}));
}

Error Error::Format(std::string_view context, const Error& cause) {
  std::string message(context);
  message += ": ";
  message += cause.message();
  // Going through New drops the errno too: errnum() gives 0 on the result.
  return New(std::move(message));
}

Error Error::Sys(std::string_view op, std::string_view path, int errnum) {
  std::string message(op);
  message += ' ';
  message += path;
  message += ": ";
  message += SysReason(errnum);
  return Error(
      std::make_shared<const Node>(Node{std::move(message), errnum, nullptr}));
}

Error Error::Sys(std::string_view op, int errnum) {
  std::string message(op);
  message += ": ";
  message += SysReason(errnum);
  return Error(
      std::make_shared<const Node>(Node{std::move(message), errnum, nullptr}));
}

const std::string& Error::message() const {
  // Returned by reference, so the empty text must outlive the call.
  static const std::string empty;
  return node_ ? node_->message : empty;
}

Error Error::cause() const { return node_ ? Error(node_->cause) : Error(); }

int Error::errnum() const {
  // Sys nodes have no cause, so the first nonzero number met is the only one.
  for (const Node* n = node_.get(); n; n = n->cause.get()) {
    if (n->errnum != 0) return n->errnum;
  }
  return 0;
}

std::string SysReason(int errnum) {
  // The C library capitalises its messages ("No such file or directory");
  // ours read in lower case, inside longer sentences.
  std::string reason = std::strerror(errnum);
  if (!reason.empty()) {
    // tolower is undefined for a negative char, hence the unsigned cast.
    reason[0] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  }
  return reason;
}

Error EofError() { return Error::New("EOF"); }
Error UnexpectedEofError() { return Error::New("unexpected EOF"); }

}  // namespace fsw
