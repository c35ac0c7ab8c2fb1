/*
 * Turns arbitrary bytes into a double-quoted, escaped string. Quote takes one code point at a time
 * off the front through DecodeRune, and IsPrintable decides whether its original bytes are copied
 * or an escape is written. Bytes that do not decode are escaped singly, so the loop advances on
 * every pass and ends for any input.
 */
#include "platform/quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace fsw {

namespace {

struct Range {
  char32_t first, last;
};

// Must stay sorted by `first` without overlaps, since IsPrintable searches it by halving.
constexpr Range kPrintable[] = {
#include "platform/printable_table.inc"
};

constexpr char kHex[] = "0123456789abcdef";

// Decodes one UTF-8 sequence at the start of `s`. Returns its length, or 0
// when the bytes are not a valid, shortest-form encoding of a code point
// outside the surrogate range.
size_t DecodeRune(std::string_view s, char32_t* r) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  // The bounds check makes a sequence cut off by the end of `s` invalid instead of read past.
  auto cont = [&](size_t i) { return i < s.size() && (byte(i) & 0xC0) == 0x80; };
  uint8_t b0 = byte(0);
  if (b0 < 0x80) {
    *r = b0;
    return 1;
  }
  // Leads 0xC0 and 0xC1 could only encode values below 0x80, which have a one-byte form.
  if (b0 >= 0xC2 && b0 <= 0xDF && cont(1)) {
    *r = char32_t(b0 & 0x1F) << 6 | (byte(1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF && cont(1) && cont(2)) {
    char32_t c = char32_t(b0 & 0x0F) << 12 | char32_t(byte(1) & 0x3F) << 6 |
                 (byte(2) & 0x3F);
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

void AppendHex(std::string* out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    *out += kHex[(value >> shift) & 0xF];
  }
}

}  // namespace

bool IsPrintable(char32_t r) {
  if (r <= 0xFF) {
    if (r >= 0x20 && r <= 0x7E) return true;
    return r >= 0xA1 && r != 0xAD;
  }
  auto it = std::upper_bound(
      std::begin(kPrintable), std::end(kPrintable), r,
      [](char32_t value, const Range& range) { return value < range.first; });
  // Only the range just before `it` can hold `r`; at the beginning, `r` precedes them all.
  return it != std::begin(kPrintable) && r <= std::prev(it)->last;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    char32_t r;
    size_t width = DecodeRune(s, &r);
    if (width == 0) {
      uint8_t b = static_cast<uint8_t>(s[0]);
      out += "\\x";
      AppendHex(&out, b, 2);
      // Drops one byte only, so a valid sequence right after a bad byte still decodes.
      s.remove_prefix(1);
      continue;
    }
    std::string_view bytes = s.substr(0, width);
    s.remove_prefix(width);

    if (r == '"' || r == '\\') {
      out += '\\';
      out += bytes;
    } else if (IsPrintable(r)) {
      out += bytes;
    } else if (r == '\a') {
      out += "\\a";
    } else if (r == '\b') {
      out += "\\b";
    } else if (r == '\f') {
      out += "\\f";
    } else if (r == '\n') {
      out += "\\n";
    } else if (r == '\r') {
      out += "\\r";
    } else if (r == '\t') {
      out += "\\t";
    } else if (r == '\v') {
      out += "\\v";
    } else if (r < ' ' || r == 0x7F) {
      out += "\\x";
      AppendHex(&out, r, 2);
    } else if (r < 0x10000) {
      out += "\\u";
      AppendHex(&out, r, 4);
    } else {
      out += "\\U";
      AppendHex(&out, r, 8);
    }
  }
  out += '"';
  return out;
}

}  // namespace fsw
