/*
 * Decodes UTF-8 strictly, and repairs text on top of that: ValidUtf8 steps through its input with
 * DecodeUtf8 and copies what decodes. The lead byte picks the length, and `cont` checks both the
 * bounds and the form of each following byte before it is used.
 */
#include "util/utf8.h"

#include <cstdint>

namespace fsw {

size_t DecodeUtf8(std::string_view s, char32_t* r) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  auto cont = [&](size_t i) {
    return i < s.size() && (byte(i) & 0xC0) == 0x80;
  };
  uint8_t b0 = byte(0);
  if (b0 < 0x80) {
    *r = b0;
    return 1;
  }
  // C0 and C1 are left out because they could only begin overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    *r = char32_t(b0 & 0x1F) << 6 | (byte(1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    char32_t c = char32_t(b0 & 0x0F) << 12 | char32_t(byte(1) & 0x3F) << 6 |
                 (byte(2) & 0x3F);
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0 here, and ED A0 80 to the
    // surrogate U+D800.
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *r = c;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    char32_t c = char32_t(b0 & 0x07) << 18 | char32_t(byte(1) & 0x3F) << 12 |
                 char32_t(byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
    if (c < 0x10000 || c > 0x10FFFF) return 0;
    *r = c;
    return 4;
  }
  return 0;
}

std::string ValidUtf8(std::string_view s, bool* exact) {
  if (exact) *exact = true;
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    char32_t r;
    size_t width = DecodeUtf8(s, &r);
    if (width == 0) {
      out += "\xEF\xBF\xBD";
      if (exact) *exact = false;
      // Each bad byte gets its own U+FFFD, so a three-byte character cut off after two bytes
      // becomes two of them.
      width = 1;
    } else {
      out.append(s.substr(0, width));
    }
    s.remove_prefix(width);
  }
  return out;
}

}  // namespace fsw
