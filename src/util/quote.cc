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

constexpr Range kPrintable[] = {
#include "util/printable_table.inc"
};

constexpr char kHex[] = "0123456789abcdef";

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
  return it != std::begin(kPrintable) && r <= std::prev(it)->last;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    char32_t r;
    size_t width = DecodeUtf8(s, &r);
    if (width == 0) {
      uint8_t b = static_cast<uint8_t>(s[0]);
      out += "\\x";
      AppendHex(&out, b, 2);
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

std::string EscapeControlBytes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const uint8_t b = static_cast<uint8_t>(c);
    switch (c) {
      case '\\': out += "\\\\"; continue;
      case '\t': out += c; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (b < 0x20 || b == 0x7F) {
      out += "\\x";
      AppendHex(&out, b, 2);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace fsw
