// Quoting of untrusted text for messages: the value in double quotes,
// printable characters as they are, everything else escaped.
#ifndef FOLIOSWITCH_UTIL_QUOTE_H_
#define FOLIOSWITCH_UTIL_QUOTE_H_

#include <string>
#include <string_view>

namespace fsw {

// "a\tb" -> "\"a\\tb\"". Backslash escapes for \a \b \f \n \r \t \v, \\ and
// \"; other control bytes and invalid UTF-8 as \xNN; other unprintable
// characters as \uNNNN or \UNNNNNNNN.
std::string Quote(std::string_view s);

// `s` as one line of plain, valid UTF-8 that no terminal or viewer acts on.
// Written as escapes:
//   - the C0 control bytes but tab: \a \b \f \n \r \v, or else \xNN;
//   - DEL as \x7f, and the backslash itself as \\;
//   - every byte that is not part of valid UTF-8 as \xNN (raw C1 bytes
//     0x80-0x9F among them);
//   - the C1 controls (U+0080-U+009F), the line and paragraph separators
//     (U+2028, U+2029) and Unicode's bidirectional controls (U+061C, U+200E,
//     U+200F, U+202A-U+202E, U+2066-U+2069) as \u{NN}: the code point in
//     lower-case hexadecimal without leading zeros, such as \u{9b} or
//     \u{202e}.
// Every other character, in any script, and tabs stay as they are.
std::string EscapeControlBytes(std::string_view s);

// Whether the code point prints as itself inside a quoted value.
bool IsPrintable(char32_t r);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_QUOTE_H_
