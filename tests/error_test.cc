/*
 * Checks how Error values are built, chained and turned into text. Sys makes the innermost link
 * from an operation, an optional path and an errno value. Wrap puts text in front and keeps the
 * error below it within reach, while Format keeps the combined text alone.
 */
#include "util/error.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace fsw {
namespace {

TEST(ErrorTest, EmptyMeansSuccess) {
  Error none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.message(), "");
  EXPECT_FALSE(none.cause());
  EXPECT_EQ(none.errnum(), 0);
}

// The chain is outer, wrapped, sys: message() joins the texts from the outside in, and errnum()
// still finds ENOENT two links down.
TEST(ErrorTest, WrapKeepsTheCauseReachable) {
  Error sys = Error::Sys("open", "/x", ENOENT);
  Error wrapped = Error::Wrap("could not open file", sys);
  Error outer = Error::Wrap("error reading file '/x'", wrapped);

  EXPECT_EQ(outer.message(),
            "error reading file '/x': could not open file: open /x: no such "
            "file or directory");
  EXPECT_EQ(outer.cause().message(), wrapped.message());
  EXPECT_EQ(outer.cause().cause().message(), "open /x: no such file or directory");
  EXPECT_FALSE(outer.cause().cause().cause());
  EXPECT_EQ(outer.errnum(), ENOENT);
}

TEST(ErrorTest, FormatKeepsOnlyTheText) {
  Error cause = Error::Sys("mkdir", "/a/folioswitch.app", EACCES);
  Error formatted = Error::Format("could not create app bundle", cause);
  EXPECT_EQ(formatted.message(),
            "could not create app bundle: mkdir /a/folioswitch.app: "
            "permission denied");
  // The text reads just as a wrapped error's would, so only the empty cause and the zero errnum
  // tell the two apart.
  EXPECT_FALSE(formatted.cause());
  EXPECT_EQ(formatted.errnum(), 0);
}

// Covers Sys with and without a path, where "getwd" goes straight to the system text, and the two
// end-of-file errors, whose texts name no operation.
TEST(ErrorTest, SystemTexts) {
  struct Case {
    Error err;
    const char* want;
  } cases[] = {
      {Error::Sys("open", "/x", ENOENT), "open /x: no such file or directory"},
      {Error::Sys("read", "/d", EISDIR), "read /d: is a directory"},
      {Error::Sys("open", "a b", EACCES), "open a b: permission denied"},
      {Error::Sys("fork/exec", "/bin/open", ENOEXEC),
       "fork/exec /bin/open: exec format error"},
      {Error::Sys("getwd", ENOENT), "getwd: no such file or directory"},
      {EofError(), "EOF"},
      {UnexpectedEofError(), "unexpected EOF"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.err.message(), c.want);
}

}  // namespace
}  // namespace fsw
