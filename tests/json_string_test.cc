// JSON strings as plain ASCII, written the way nlohmann::json writes them
// with ensure_ascii, which the report of -which wrote its JSON with before
// it had a writer of its own.
#include "util/json_string.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "util/utf8.h"

namespace fsw {
namespace {

// What nlohmann::json writes for `text` once ValidUtf8 has made it UTF-8.
std::string AsTheLibraryWrites(std::string_view text) {
  return nlohmann::json(ValidUtf8(text))
      .dump(-1, ' ', true, nlohmann::json::error_handler_t::strict);
}

// The UTF-8 form of `c`.
std::string Utf8(char32_t c) {
  std::string text;
  auto add = [&](uint32_t byte) { text += static_cast<char>(byte); };
  if (c < 0x80) {
    add(c);
  } else if (c < 0x800) {
    add(0xC0 | c >> 6);
    add(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    add(0xE0 | c >> 12);
    add(0x80 | (c >> 6 & 0x3F));
    add(0x80 | (c & 0x3F));
  } else {
    add(0xF0 | c >> 18);
    add(0x80 | (c >> 12 & 0x3F));
    add(0x80 | (c >> 6 & 0x3F));
    add(0x80 | (c & 0x3F));
  }
  return text;
}

std::string Written(std::string_view text, bool* exact = nullptr) {
  // After what is there already.
  std::string out = "[";
  const bool valid = AppendJsonString(&out, text);
  if (exact) *exact = valid;
  out.erase(0, 1);
  return out;
}

TEST(JsonStringTest, Cases) {
  const struct {
    std::string text;
    std::string json;
    bool exact;
  } cases[] = {
      {"", "\"\"", true},
      {"job/a.indd", "\"job/a.indd\"", true},
      {"a\"b\\c/d", R"("a\"b\\c/d")", true},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")", true},
      {std::string("\0\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")", true},
      {"\x7f", R"("\u007f")", true},
      {"caf\xc3\xa9 \xe2\x82\xac \xe2\x80\xae \xc2\x85",
       R"("caf\u00e9 \u20ac \u202e \u0085")", true},
      {"\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", R"("\ud83d\ude00 \udbff\udfff")",
       true},
      // Not UTF-8: a byte alone, a cut-off character, an overlong "/", a
      // surrogate; each byte that is no part of a character replaced.
      {"a\xff"
       "b",
       R"("a\ufffdb")", false},
      {"\xe2\x82", R"("\ufffd\ufffd")", false},
      {"\xc0\xaf", R"("\ufffd\ufffd")", false},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    bool exact = !c.exact;
    EXPECT_EQ(Written(c.text, &exact), c.json);
    EXPECT_EQ(exact, c.exact);
    EXPECT_EQ(c.json, AsTheLibraryWrites(c.text));
    // Plain text is what is written as it is.
    EXPECT_EQ(IsPlainText(c.text), c.json == "\"" + c.text + "\"");
  }
}

// Every character, and a great many strings of random bytes, as the library
// writes them.
TEST(JsonStringTest, AsTheLibraryWritesThem) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const std::string text = Utf8(c);
    ASSERT_EQ(Written(text), AsTheLibraryWrites(text))
        << std::hex << static_cast<uint32_t>(c);
  }
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> length(0, 24), byte(0, 255);
  for (int i = 0; i < 20000; ++i) {
    std::string text(static_cast<size_t>(length(random)), '\0');
    for (char& c : text) c = static_cast<char>(byte(random));
    bool exact;
    ASSERT_EQ(Written(text, &exact), AsTheLibraryWrites(text))
        << testing::PrintToString(text);
    EXPECT_EQ(exact, ValidUtf8(text) == text);
    EXPECT_EQ(IsPlainText(text), Written(text) == "\"" + text + "\"");
  }
}

}  // namespace
}  // namespace fsw
