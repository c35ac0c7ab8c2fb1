// JSON strings written as plain ASCII, for output that a terminal may show.
#ifndef FOLIOSWITCH_UTIL_JSON_STRING_H_
#define FOLIOSWITCH_UTIL_JSON_STRING_H_

#include <string>
#include <string_view>

namespace fsw {

// Appends `text` to *out as one JSON string, its quotes included, in plain
// printable ASCII: the quote and the backslash escaped, \b \t \n \f \r for
// those controls, and every other control character, DEL and every
// character past ASCII as \u escapes in lower-case hexadecimal (a surrogate
// pair past U+FFFF), which is how nlohmann::json writes with ensure_ascii.
// A byte that is not part of well-formed UTF-8 is written as \ufffd, as if
// ValidUtf8 had replaced it. Returns whether there was none.
bool AppendJsonString(std::string* out, std::string_view text);

// Whether every byte of `text` is printable ASCII but the double quote and
// the backslash: text that goes into a JSON string as it is, and into the
// hand-over log's escaping (EscapeControlBytes) too. Most paths are.
bool IsPlainText(std::string_view text);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_JSON_STRING_H_
