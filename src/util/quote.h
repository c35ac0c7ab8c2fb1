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

// `s` as one line of text: the control bytes (below 0x20 but tab, and 0x7f)
// as backslash escapes, \a \b \f \n \r \v or else \xNN, and the backslash
// itself as \\; every other byte as it is.
std::string EscapeControlBytes(std::string_view s);

// Whether the code point prints as itself inside a quoted value.
bool IsPrintable(char32_t r);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_QUOTE_H_
