// The failure messages of the byte comparisons that the tests share: what
// differs and where, in a few lines, however big the bytes.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "test_util.h"

namespace fsw {
namespace {

// A megabyte of a test program's kind of bytes, GoogleTest's reports among
// them.
std::string Big() {
  // The literal is split after \x7f because the E that follows is a hex digit and would be read as
  // part of the escape. Each piece has 19 bytes, so the loop overshoots the megabyte by a few and
  // substr cuts it to exactly 1048576.
  std::string big;
  while (big.size() < (1 << 20)) big += "[  SKIPPED ] \x7f" "ELF\x02\x01";
  return big.substr(0, 1 << 20);
}

// Each of `parts` stands somewhere in a failure's `message`.
void ExpectHoldsEach(const std::string& message,
                     std::initializer_list<const char*> parts) {
  // EXPECT rather than ASSERT, so one run lists every part that is missing.
  for (const char* part : parts) {
    EXPECT_NE(message.find(part), std::string::npos) << part << "\n" << message;
  }
}

// The small cases pin the whole message, byte for byte; the big one checks only its length and the
// parts that matter.
TEST(SameBytes, SaysWhereAndHowTheBytesDiffer) {
  const std::string big = Big();
  std::string changed = big;
  // 700000 is aae60 in hex, the start of a dump line, so the dump should run from aae50 through
  // the line at aae70.
  changed[700000] = '!';
  struct Case {
    const char* what;
    std::string got, want;
    std::string message;  // empty for a success
  };
  // In "one byte" the difference is at 16, the first byte of the second dump line, so the line
  // before it must appear too.
  const Case cases[] = {
      {"the same", big, big, ""},
      {"both empty", "", "", ""},
      {"one byte",
       "line one\nline tw0\n",
       "line one\nline two\n",
       "got and want differ:\n"
       "  got: 18 bytes\n"
       "  want: 18 bytes\n"
       "  first difference at offset 16: 0x30 '0' against 0x6f 'o'\n"
       "  got around it:\n"
       "    00000000  6c 69 6e 65 20 6f 6e 65 0a 6c 69 6e 65 20 74 77  "
       "|line one.line tw|\n"
       "    00000010  30 0a                                            "
       "|0.|\n"
       "  want around it:\n"
       "    00000000  6c 69 6e 65 20 6f 6e 65 0a 6c 69 6e 65 20 74 77  "
       "|line one.line tw|\n"
       "    00000010  6f 0a                                            "
       "|o.|\n"},
      {"one ends first", "abc", "abcd\x01",
       "got and want differ:\n"
       "  got: 3 bytes\n"
       "  want: 5 bytes\n"
       "  first difference at offset 3: its end against 0x64 'd'\n"
       "  got around it:\n"
       "    00000000  61 62 63                                         "
       "|abc|\n"
       "  want around it:\n"
       "    00000000  61 62 63 64 01                                   "
       "|abcd.|\n"},
      {"empty against bytes", "", "\xff",
       "got and want differ:\n"
       "  got: 0 bytes\n"
       "  want: 1 bytes\n"
       "  first difference at offset 0: its end against 0xff\n"
       "  got around it:\n"
       "    (nothing there)\n"
       "  want around it:\n"
       "    00000000  ff                                               "
       "|.|\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Called directly, with fixed names in place of the expression text that EXPECT_PRED_FORMAT2
    // would pass, so the expected messages can be spelled out.
    testing::AssertionResult result =
        test::SameBytes("got", "want", c.got, c.want);
    EXPECT_EQ(static_cast<bool>(result), c.message.empty());
    EXPECT_EQ(result.message(), c.message);
  }

  // A megabyte each: the sizes, the place and three lines around it.
  testing::AssertionResult result =
      test::SameBytes("got", "want", changed, big);
  ASSERT_FALSE(result);
  const std::string message = result.message();
  // Should the limit be broken, only the start of the message is printed, not megabytes of it.
  EXPECT_LT(message.size(), 1000u) << message.substr(0, 2000);
  ExpectHoldsEach(message,
                  {"  got: 1048576 bytes\n", "  want: 1048576 bytes\n",
                   "  first difference at offset 700000: 0x21 '!' against ",
                   "\n    000aae50 ", "\n    000aae60 ", "\n    000aae70 "});
  // The lines just outside the three expected ones must be absent.
  EXPECT_EQ(message.find("000aae40"), std::string::npos) << message;
  EXPECT_EQ(message.find("000aae80"), std::string::npos) << message;
}

TEST(SameFiles, NamesWhatOnlyOneHoldsAndWhatDiffers) {
  const std::string big = Big();
  std::string changed = big;
  changed[5] = '!';
  const test::Files want = {{"a", "same"}, {"b", big}, {"c", ""}};
  // A set compared with itself must pass before the failure text is worth checking.
  EXPECT_TRUE(test::SameFiles("got", "want", want, want));

  // One file for each outcome: "a" is equal, "b" differs, "d" is only here and "c" only in `want`.
  const test::Files got = {{"a", "same"}, {"b", changed}, {"d", "new"}};
  testing::AssertionResult result = test::SameFiles("got", "want", got, want);
  ASSERT_FALSE(result);
  const std::string message = result.message();
  EXPECT_LT(message.size(), 1000u) << message.substr(0, 2000);
  ExpectHoldsEach(message,
                  {"  only in got: d\n", "  only in want: c\n",
                   "  got[b]: 1048576 bytes\n",
                   "  first difference at offset 5: 0x21 '!' against 0x49 "
                   "'I'\n"});
  // An equal file must not be mentioned.
  EXPECT_EQ(message.find("got[a]"), std::string::npos) << message;
}

}  // namespace
}  // namespace fsw
