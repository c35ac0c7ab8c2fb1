// Reads the major version of InDesign that saved a document from the
// document's header.
#ifndef FOLIOSWITCH_PARSE_FILE_H_
#define FOLIOSWITCH_PARSE_FILE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/error.h"

namespace fsw {

// The bytes of the header that are read; nothing after them is.
inline constexpr size_t headerSize = 37;

// The document signature at the start of every InDesign document.
inline constexpr std::array<uint8_t, 16> magicNumber = {
    0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5,
    0xBD, 0x31, 0xEF, 0xE7, 0xFE, 0x74, 0xB7, 0x1D};

// Sets *major to the document's major version. On failure *major is 0 and
// the error is one of "could not open file: ...", "could not read header:
// ..." or "not a valid InDesign file (magic number mismatch)".
Error getInDesignVersion(const std::string& filePath, uint32_t* major);

// The same from a file already open as `fd`, read from its current position;
// `filePath` names it in a failed read's cause ("read <path>: <reason>"). On
// failure *major is 0 and the error is "could not read header: ..." or the
// signature's mismatch. Reads the header's 37 bytes and nothing after them.
Error ReadInDesignVersion(int fd, std::string_view filePath, uint32_t* major);

// The major version held in a header's bytes; false when the signature
// does not match.
bool ParseHeader(const std::array<uint8_t, headerSize>& header,
                 uint32_t* major);

}  // namespace fsw

#endif  // FOLIOSWITCH_PARSE_FILE_H_
