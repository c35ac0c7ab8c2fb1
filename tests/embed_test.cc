// cmake/embed.cmake, which turns a file under assets/ into a C++ source:
// the source must hold exactly the file's bytes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "test_util.h"

namespace fsw {
namespace {

// Runs cmake/embed.cmake on `data` and returns the generated source.
std::string Embed(const test::TempDir& dir, const std::string& name,
                  const std::string& data) {
  test::WriteFile(dir / "input", data);
  // The -D settings come before -P because cmake defines variables for a script only from the
  // options ahead of it.
  test::RunResult run = test::Run(
      {FOLIOSWITCH_CMAKE, "-DNAME=" + name, "-DINPUT=" + (dir / "input"),
       "-DOUTPUT=" + (dir / "output.cc"), "-P",
       FOLIOSWITCH_SOURCE_DIR "/cmake/embed.cmake"});
  // A failed run is recorded without stopping here, since gtest's ASSERT macros cannot be used in
  // a function that returns a value.
  EXPECT_EQ(run.status, 0) << run.err;
  return test::ReadFile(dir / "output.cc");
}

// The bytes of the array `kData` in a generated source, read from its
// "0x.." list; fails the test on anything else in the list.
std::vector<uint8_t> ArrayBytes(const std::string& source) {
  const std::string open = "const uint8_t kData[] = {";
  size_t begin = source.find(open);
  // If the opening text is missing, `begin` is npos and this search finds nothing either, so one
  // check below covers both cases.
  size_t end = source.find("};", begin);
  if (begin == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << "no kData array in:\n" << source;
    return {};
  }
  std::vector<uint8_t> bytes;
  std::string token;
  // Runs up to and including the closing brace, which ends the last token even when no comma
  // follows it.
  for (size_t i = begin + open.size(); i <= end; ++i) {
    char c = source[i];
    if (c != ',' && c != '}' && !std::isspace(static_cast<unsigned char>(c))) {
      token += c;
      continue;
    }
    // Separators come in runs, such as a comma and then a line break, and only the first of them
    // ends a token.
    if (token.empty()) continue;
    // Exactly two hex digits must follow the prefix, so "0x0" and "255" both fail. That also means
    // std::stoi below cannot throw: "0x41" passes on "41", which gives 65.
    if (token.size() != 4 || token.compare(0, 2, "0x") != 0 ||
        !std::isxdigit(static_cast<unsigned char>(token[2])) ||
        !std::isxdigit(static_cast<unsigned char>(token[3]))) {
      ADD_FAILURE() << "not a byte: " << token;
      return {};
    }
    bytes.push_back(
        static_cast<uint8_t>(std::stoi(token.substr(2), nullptr, 16)));
    token.clear();
  }
  return bytes;
}

std::string EveryByteValue() {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  return all;
}

struct EmbedCase {
  const char* what;
  std::string data;
};

TEST(EmbedTest, SourceHoldsExactlyTheFileBytes) {
  // The explicit lengths keep the zero bytes: without its 4, the first string would end at its
  // leading \x00 and be empty. The third case has 4 + 16 = 20 bytes, one full group of 16 and 4
  // over; its text is a separate literal because the "a" would otherwise be read as another digit
  // of \xfe.
  const EmbedCase kCases[] = {
      {"a few bytes", std::string("\x00\xff\x41\x0a", 4)},
      {"one line's worth", std::string("0123456789abcdef")},
      {"not a multiple of 16",
       std::string("\xff\x00\x01\xfe", 4) + "a line and a bit"},
      {"every byte value", EveryByteValue()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    std::string source = Embed(dir, "testData", c.data);
    const std::vector<uint8_t> bytes = ArrayBytes(source);
    EXPECT_PRED_FORMAT2(test::SameBytes,
                        std::string(bytes.begin(), bytes.end()), c.data);
    EXPECT_NE(source.find("const Bytes testData{kData, sizeof kData};"),
              std::string::npos)
        << source;
    EXPECT_NE(source.find("#include \"assets.h\""), std::string::npos)
        << source;
  }
}

TEST(EmbedTest, EmptyFileGivesEmptySpan) {
  test::TempDir dir;
  std::string source = Embed(dir, "emptyData", "");
  EXPECT_NE(source.find("const Bytes emptyData{};"), std::string::npos)
      << source;
  // C++ has no arrays of length zero, so an empty input must yield no array at all. ArrayBytes is
  // not used here, as it reports a missing array as a failure.
  EXPECT_EQ(source.find("kData"), std::string::npos) << source;
}

}  // namespace
}  // namespace fsw
