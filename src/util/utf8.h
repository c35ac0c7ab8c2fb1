// Reading UTF-8 one character at a time.
#ifndef FOLIOSWITCH_UTIL_UTF8_H_
#define FOLIOSWITCH_UTIL_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace fsw {

// Decodes the character at the start of `s` (which must not be empty) into
// *r and returns its length in bytes, or 0 when the bytes there are not the
// shortest encoding of a character (overlong forms, surrogates, values past
// U+10FFFF and cut-off sequences all give 0).
size_t DecodeUtf8(std::string_view s, char32_t* r);

// `s` with every byte that is not part of well-formed UTF-8 replaced by
// U+FFFD; `*exact`, when given, tells whether nothing was replaced.
std::string ValidUtf8(std::string_view s, bool* exact = nullptr);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_UTF8_H_
