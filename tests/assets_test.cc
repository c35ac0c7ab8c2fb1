// The files compiled into the program: their formats, down to the bytes
// that the bundle installer, the notifications and macOS rely on.
#include "assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_util.h"

namespace fsw {
namespace {

// PNG and icon set files store their numbers with the highest byte first: 00 00 04 00 is 1024. `b`
// must hold at least four bytes. Each byte is widened before its shift, so the top one cannot run
// into a sign bit.
uint32_t BigEndian32(Bytes b) {
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 |
         uint32_t{b[3]};
}

// A view of the same bytes, not a copy, so it lasts only as long as they do.
std::string_view Text(Bytes b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// The CRC-32 that PNG uses, worked out bit by bit without a table. `0 - (crc & 1)` is all ones
// when the low bit is set and zero otherwise, so the polynomial is mixed in only for a set bit.
uint32_t Crc32(Bytes data) {
  uint32_t crc = 0xffffffff;
  for (uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
      crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// The IHDR fields that the tests compare, as one value, so that a mismatch shows them all
// together.
struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int bit_depth = 0;
  int colour_type = 0;
  int interlace = 0;
  bool operator==(const PngHeader&) const = default;
};

// GoogleTest finds this by its name and argument type and uses it to print a header in a failed
// comparison; it must stay in the namespace of PngHeader.
void PrintTo(const PngHeader& h, std::ostream* os) {
  *os << h.width << "x" << h.height << " depth " << h.bit_depth
      << " colour type " << h.colour_type << " interlace " << h.interlace;
}

// Reads a whole PNG file: the signature, then chunks with good checksums
// from IHDR to IEND and nothing after. Returns the IHDR fields, or nothing
// after reporting what is wrong.
std::optional<PngHeader> ReadPng(Bytes png) {
  static constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                        '\r', '\n', 0x1a, '\n'};
  // The size is tested first, since std::equal would otherwise read past the end of a short file.
  if (png.size() < kSignature.size() ||
      !std::equal(kSignature.begin(), kSignature.end(), png.begin())) {
    ADD_FAILURE() << "no PNG signature";
    return std::nullopt;
  }
  std::optional<PngHeader> header;
  size_t at = kSignature.size();
  // A chunk takes 12 bytes besides its data: four each for length, type and checksum.
  while (at + 12 <= png.size()) {
    uint32_t length = BigEndian32(png.subspan(at, 4));
    // The loop condition keeps the subtraction from going below zero. A chunk that claims more
    // than is left ends the loop and is reported as a file cut short.
    if (length > png.size() - at - 12) break;
    Bytes typed = png.subspan(at + 4, 4 + length);  // type and data
    std::string_view type = Text(typed.first(4));
    Bytes data = typed.subspan(4);
    // The checksum covers the type and the data but not the length, and stands right after the
    // data.
    if (Crc32(typed) != BigEndian32(png.subspan(at + 8 + length, 4))) {
      ADD_FAILURE() << "bad checksum on chunk " << type << " at " << at;
      return std::nullopt;
    }
    if (!header) {
      if (type != "IHDR" || length != 13) {
        ADD_FAILURE() << "first chunk is " << type << ", not IHDR";
        return std::nullopt;
      }
      // The 13 bytes hold width, height, depth, colour type, compression, filter and interlace.
      // Bytes 10 and 11, compression and filter, are not looked at.
      header = PngHeader{BigEndian32(data.subspan(0, 4)),
                         BigEndian32(data.subspan(4, 4)), data[8], data[9],
                         data[12]};
    }
    // Moved on before the test for IEND, so that `at` is where the file must end.
    at += 12 + length;
    if (type == "IEND") {
      if (at != png.size()) {
        ADD_FAILURE() << png.size() - at << " bytes after IEND";
        return std::nullopt;
      }
      return header;
    }
  }
  ADD_FAILURE() << "PNG cut short at " << at << " of " << png.size();
  return std::nullopt;
}

// PNG's number for true colour with an alpha channel.
constexpr int kRgba = 6;

struct NotificationImage {
  const char* name;
  const Bytes* bytes;
};

TEST(AssetsTest, NotificationImagesAreInterlacedRgbaPngs) {
  const NotificationImage kImages[] = {{"iconErr", &iconErr},
                                       {"iconInfo", &iconInfo}};
  for (const auto& image : kImages) {
    SCOPED_TRACE(image.name);
    std::optional<PngHeader> header = ReadPng(*image.bytes);
    // ReadPng has already reported the reason; this stops the test before the empty header is
    // used.
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, (PngHeader{1024, 1024, 8, kRgba, 1}));
  }
  // Guards against the same picture being embedded under both names.
  EXPECT_NE(Text(iconErr), Text(iconInfo));
}

// An element's four-letter type and the width and height of its square image.
struct IconElement {
  std::string_view type;
  uint32_t pixels;
};

// The icon set's elements, in the order macOS expects them.
constexpr IconElement kIconElements[] = {
    {"ic07", 128}, {"ic08", 256}, {"ic09", 512}, {"ic10", 1024},
    {"ic11", 32},  {"ic12", 64},  {"ic13", 256}, {"ic14", 512},
};

TEST(AssetsTest, IconSetHoldsTheEightPngElementsInOrder) {
  Bytes icns = iconData;
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(Text(icns.first(4)), "icns");
  // The total in the file's header counts the header's own 8 bytes.
  EXPECT_EQ(BigEndian32(icns.subspan(4, 4)), icns.size());

  std::vector<std::pair<std::string_view, Bytes>> elements;
  size_t at = 8;
  while (at + 8 <= icns.size()) {
    uint32_t length = BigEndian32(icns.subspan(at + 4, 4));
    // An element's length includes its 8-byte header. A smaller value would make the data size
    // below wrap round, and zero would keep the loop in place for ever.
    ASSERT_GE(length, 8u) << "element at " << at;
    ASSERT_LE(length, icns.size() - at) << "element at " << at;
    elements.emplace_back(Text(icns.subspan(at, 4)),
                          icns.subspan(at + 8, length - 8));
    at += length;
  }
  EXPECT_EQ(at, icns.size()) << "bytes left after the last element";
  // Must hold before the loop below, which uses the same index for both lists.
  ASSERT_EQ(elements.size(), std::size(kIconElements));

  std::map<std::string_view, Bytes> by_type;
  for (size_t i = 0; i < elements.size(); ++i) {
    const auto& [type, png] = elements[i];
    const IconElement& want = kIconElements[i];
    SCOPED_TRACE(want.type);
    EXPECT_EQ(type, want.type) << "element " << i;
    // ReadPng also checks that the PNG fills its element exactly.
    std::optional<PngHeader> header = ReadPng(png);
    ASSERT_TRUE(header);
    EXPECT_EQ(*header, (PngHeader{want.pixels, want.pixels, 8, kRgba, 0}));
    by_type[type] = png;
  }
  // Both types hold a 256-pixel image, and the set is expected to use the very same file for the
  // two; the 512-pixel pair below follows the same rule.
  EXPECT_PRED_FORMAT2(test::SameBytes, Text(by_type["ic08"]),
                      Text(by_type["ic13"]));
  EXPECT_PRED_FORMAT2(test::SameBytes, Text(by_type["ic09"]),
                      Text(by_type["ic14"]));
}

// The members are compared as a list, so their order counts as well as their values. This works
// because ordered_json keeps them as they stand in the text.
TEST(AssetsTest, VersionRecordHasTheEightMembersInOrder) {
  const std::vector<std::pair<std::string, std::string>> kMembers = {
      {"Version", "0.1.5"},
      {"FileVersion", "0.1.5.0"},
      {"ProductVersion", "0.1.5.0"},
      {"Copyright", "Copyright (c) 2026 The Folioswitch authors"},
      {"Description", "Folioswitch"},
      {"InternalName", "fswitch"},
      {"OriginalFilename", "folioswitch.exe"},
      {"ProductName", "Folioswitch"},
  };
  std::string_view text = Text(versionInfoData);
  // With exceptions off, malformed text gives a discarded value, which is not an object, so the
  // next check fails and shows the text.
  nlohmann::ordered_json record =
      nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  ASSERT_TRUE(record.is_object()) << text;

  std::vector<std::pair<std::string, std::string>> members;
  for (const auto& [key, value] : record.items()) {
    ASSERT_TRUE(value.is_string()) << key;
    members.emplace_back(key, value.get<std::string>());
  }
  EXPECT_EQ(members, kMembers);

  // One member a line, indented by two spaces, a line end after the brace.
  EXPECT_EQ(text, record.dump(2) + "\n");
}

// The program carries the files under assets/ as they are, byte for byte.
TEST(AssetsTest, EmbeddedBytesAreTheFilesUnderAssets) {
  const std::pair<const char*, const Bytes*> kFiles[] = {
      {"fswitch.icns", &iconData},
      {"icon_err.png", &iconErr},
      {"icon_info.png", &iconInfo},
      {"versioninfo.json", &versionInfoData},
  };
  // The files are read from the source tree when the test runs, so a program built before an asset
  // was changed fails here.
  for (const auto& [file, bytes] : kFiles) {
    SCOPED_TRACE(file);
    std::string on_disk =
        test::ReadFile(std::string(FOLIOSWITCH_SOURCE_DIR "/assets/") + file);
    EXPECT_PRED_FORMAT2(test::SameBytes, Text(*bytes), on_disk);
  }
}

}  // namespace
}  // namespace fsw
