/*
 * Turns any bytes into text for messages, in two ways. Both loops take one character at a time off
 * the front of the input with DecodeUtf8, or one byte when nothing valid starts there, and append
 * either its bytes or an escape. Quote decides by IsPrintable, which searches a table of ranges;
 * EscapeControlBytes keeps everything but the backslash, the ASCII controls other than tab, and
 * what IsActedOn lists.
 */
#include "util/quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "util/utf8.h"

namespace fsw {

namespace {

struct Range {
  char32_t first, last;
};

// IsPrintable finds its range here by binary search, so the ranges must ascend and must not
// overlap. Both ends belong to a range.
constexpr Range kPrintable[] = {
#include "util/printable_table.inc"
};

constexpr char kHex[] = "0123456789abcdef";

// Writes exactly `digits` digits, the highest first, and drops any bits above them: 0x9B with 2
// digits takes shift 4, then 0, and gives 9b.
void AppendHex(std::string* out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    *out += kHex[(value >> shift) & 0xF];
  }
}

// The shortest form: no leading zeros.
void AppendHexShortest(std::string* out, uint32_t value) {
  // Starting at one digit makes 0 come out as "0", and stopping at 8 keeps the shift below the
  // width of the value. 0x202E still has bits after a shift by 12 but none after 16, so it gets 4
  // digits.
  int digits = 1;
  while (digits < 8 && (value >> (digits * 4)) != 0) ++digits;
  AppendHex(out, value, digits);
}

// Code points above ASCII that terminals or text viewers act on instead of
// showing: the C1 controls (U+009B starts a control sequence), the line and
// paragraph separators, and the bidirectional controls, which reorder the
// text shown around them.
bool IsActedOn(char32_t r) {
  return (r >= 0x80 && r <= 0x9F) || r == 0x061C || r == 0x200E ||
         r == 0x200F || (r >= 0x2028 && r <= 0x202E) ||
         (r >= 0x2066 && r <= 0x2069);
}

}  // namespace

bool IsPrintable(char32_t r) {
  if (r <= 0xFF) {
    if (r >= 0x20 && r <= 0x7E) return true;
    return r >= 0xA1 && r != 0xAD;
  }
  // This finds the first range that starts after `r`, so only the range before it can hold `r`.
  auto it = std::upper_bound(
      std::begin(kPrintable), std::end(kPrintable), r,
      [](char32_t value, const Range& range) { return value < range.first; });
  return it != std::begin(kPrintable) && r <= std::prev(it)->last;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    char32_t r;
    size_t width = DecodeUtf8(s, &r);
    // Only one byte is dropped, so a valid character right after a stray byte is still read whole.
    if (width == 0) {
      uint8_t b = static_cast<uint8_t>(s[0]);
      out += "\\x";
      AppendHex(&out, b, 2);
      s.remove_prefix(1);
      continue;
    }
    std::string_view bytes = s.substr(0, width);
    s.remove_prefix(width);

    // Tested before IsPrintable, which accepts both characters and would let a quote end the value
    // early.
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

std::string EscapeControlBytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    char32_t r;
    const size_t width = DecodeUtf8(s, &r);
    if (width == 0) {
      out += "\\x";
      AppendHex(&out, static_cast<uint8_t>(s[0]), 2);
      s.remove_prefix(1);
      continue;
    }
    std::string_view bytes = s.substr(0, width);
    s.remove_prefix(width);
    switch (r) {
      case '\\': out += "\\\\"; continue;
      // Without this case the test below would write a tab as \x09.
      case '\t': out += bytes; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (r < 0x20 || r == 0x7F) {
      out += "\\x";
      AppendHex(&out, r, 2);
    } else if (IsActedOn(r)) {
      out += "\\u{";
      AppendHexShortest(&out, r);
      out += '}';
    } else {
      out += bytes;
    }
  }
  return out;
}

}  // namespace fsw
