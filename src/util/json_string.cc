#include "util/json_string.h"

#include <cstdint>

#include "util/utf8.h"

namespace fsw {

namespace {

// Whether the byte goes into a JSON string as it is.
bool Plain(unsigned char c) {
  return (c >= 0x20) & (c <= 0x7E) & (c != '"') & (c != '\\');
}

void AppendUnit(std::string* out, uint32_t unit) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const char escape[6] = {'\\',
                          'u',
                          kDigits[unit >> 12 & 0xF],
                          kDigits[unit >> 8 & 0xF],
                          kDigits[unit >> 4 & 0xF],
                          kDigits[unit & 0xF]};
  out->append(escape, sizeof escape);
}

}  // namespace

bool IsPlainText(std::string_view text) {
  // No early way out, so that the compiler can do many bytes at once.
  unsigned char other = 0;
  for (char c : text) {
    other |= static_cast<unsigned char>(!Plain(static_cast<unsigned char>(c)));
  }
  return other == 0;
}

bool AppendJsonString(std::string* out, std::string_view text) {
  bool exact = true;
  *out += '"';
  while (!text.empty()) {
    size_t run = 0;
    while (run < text.size() && Plain(static_cast<unsigned char>(text[run]))) {
      ++run;
    }
    out->append(text.data(), run);
    text.remove_prefix(run);
    if (text.empty()) break;

    char32_t c;
    size_t width = DecodeUtf8(text, &c);
    if (width == 0) {
      c = 0xFFFD;
      width = 1;
      exact = false;
    }
    text.remove_prefix(width);
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\b': *out += "\\b"; break;
      case '\t': *out += "\\t"; break;
      case '\n': *out += "\\n"; break;
      case '\f': *out += "\\f"; break;
      case '\r': *out += "\\r"; break;
      default:
        if (c > 0xFFFF) {
          AppendUnit(out, 0xD7C0 + (c >> 10));
          AppendUnit(out, 0xDC00 + (c & 0x3FF));
        } else {
          AppendUnit(out, c);
        }
    }
  }
  *out += '"';
  return exact;
}

}  // namespace fsw
