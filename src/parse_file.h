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

// The words of a header's failures, which getInDesignVersion and the report
// of -which give alike.
inline constexpr std::string_view kCannotReadHeader = "could not read header";
inline constexpr std::string_view kSignatureMismatch =
    "not a valid InDesign file (magic number mismatch)";

// Sets *major to the document's major version. On failure *major is 0 and
// the error is one of "could not open file: ...", "could not read header:
// ..." or "not a valid InDesign file (magic number mismatch)".
Error getInDesignVersion(const std::string& filePath, uint32_t* major);

// How a read of the header's bytes ended.
enum class HeaderRead {
  kRead,      // all 37 bytes
  kEmpty,     // none: the file is empty ("EOF")
  kCutShort,  // fewer than 37 ("unexpected EOF")
  kFailed,    // the system refused the read (*errnum)
};

// Reads the header's 37 bytes from the file open as `fd`, from its current
// position, over as many reads as it takes, and nothing after them. On a
// pipe or device, which the reader does not wait on, a read that finds
// nothing there yet fails with the system's reason ("resource temporarily
// unavailable"): it is not tried again. With kFailed, *errnum says why.
HeaderRead ReadHeader(int fd, std::array<uint8_t, headerSize>* header,
                      int* errnum);

// The major version held in a header's bytes; false when the signature
// does not match.
bool ParseHeader(const std::array<uint8_t, headerSize>& header,
                 uint32_t* major);

// The same, and the minor version, which follows the major in the header.
bool ParseHeader(const std::array<uint8_t, headerSize>& header, uint32_t* major,
                 uint32_t* minor);

}  // namespace fsw

#endif  // FOLIOSWITCH_PARSE_FILE_H_
