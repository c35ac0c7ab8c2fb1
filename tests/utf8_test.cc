// Reading UTF-8 one character at a time: only the shortest form of a
// character is one; every other byte sequence is replaced.
#include "util/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace fsw {
namespace {

// What the character at the start of some bytes is: its length and code
// point, or a length of 0 for bytes that are no character.
struct DecodeCase {
  const char* name;
  std::string bytes;
  size_t width;
  char32_t point;
};

TEST(DecodeUtf8, OnlyTheShortestFormOfACharacter) {
  const DecodeCase cases[] = {
      {"ASCII", "/", 1, U'/'},
      {"NUL", std::string(1, '\0'), 1, 0},
      {"the smallest of two bytes", "\xC2\x80", 2, 0x80},
      {"the largest of two bytes", "\xDF\xBF", 2, 0x7FF},
      {"the smallest of three bytes", "\xE0\xA0\x80", 3, 0x800},
      {"the last before the surrogates", "\xED\x9F\xBF", 3, 0xD7FF},
      {"the first after the surrogates", "\xEE\x80\x80", 3, 0xE000},
      {"the largest of three bytes", "\xEF\xBF\xBF", 3, 0xFFFF},
      {"the smallest of four bytes", "\xF0\x90\x80\x80", 4, 0x10000},
      {"the largest code point", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"only the first character", "\xC3\xA9\xC3\xA9", 2, 0xE9},
      // A "/" in a longer form than its own, which a reader that takes it
      // for one lets through where "/" is looked for.
      {"\"/\" in two bytes", "\xC0\xAF", 0, 0},
      {"\"/\" in three bytes", "\xE0\x80\xAF", 0, 0},
      {"\"/\" in four bytes", "\xF0\x80\x80\xAF", 0, 0},
      {"U+07FF in three bytes", "\xE0\x9F\xBF", 0, 0},
      {"U+FFFF in four bytes", "\xF0\x8F\xBF\xBF", 0, 0},
      {"a surrogate", "\xED\xA0\x80", 0, 0},
      {"the last surrogate", "\xED\xBF\xBF", 0, 0},
      {"past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
      {"a lead byte of no form", "\xF5\x80\x80\x80", 0, 0},
      {"a lone continuation byte", "\x80", 0, 0},
      {"0xFF", "\xFF", 0, 0},
      {"two bytes cut off", "\xC3", 0, 0},
      {"three bytes cut off", "\xE2\x82", 0, 0},
      {"four bytes cut off", "\xF0\x9F\x98", 0, 0},
      {"a continuation that is ASCII", "\xE2\x82/", 0, 0},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    char32_t point = 0;
    EXPECT_EQ(DecodeUtf8(c.bytes, &point), c.width);
    if (c.width != 0) {
      EXPECT_EQ(point, c.point);
    }
  }
}

// Each byte that is no part of a character becomes U+FFFD; the characters
// around it stay as they are.
TEST(ValidUtf8, ReplacesEachByteThatIsNoPartOfACharacter) {
  const std::string kBad = "\xEF\xBF\xBD";
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"empty", "", ""},
      {"valid", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80.indd",
       "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80.indd"},
      {"\"/\" in three bytes", "a\xE0\x80\xAF" "b", "a" + kBad + kBad + kBad + "b"},
      {"a surrogate", "\xED\xA0\x80", kBad + kBad + kBad},
      {"cut off at the end", "end \xE2\x80", "end " + kBad + kBad},
      {"another encoding", "caf\xE9.indd", "caf" + kBad + ".indd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool exact = false;
    EXPECT_EQ(ValidUtf8(c.in, &exact), c.out);
    EXPECT_EQ(exact, c.in == c.out);
  }
}

}  // namespace
}  // namespace fsw
