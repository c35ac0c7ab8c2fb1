// Reading UTF-8 one character at a time.
#ifndef FOLIOSWITCH_UTIL_UTF8_H_
#define FOLIOSWITCH_UTIL_UTF8_H_

#include <cstddef>
#include <string_view>

namespace fsw {

// Decodes the character at the start of `s` (which must not be empty) into
// *r and returns its length in bytes, or 0 when the bytes there are not the
// shortest encoding of a character (overlong forms, surrogates, values past
// U+10FFFF and cut-off sequences all give 0).
size_t DecodeUtf8(std::string_view s, char32_t* r);

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_UTF8_H_
