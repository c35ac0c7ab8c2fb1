// The bundle's version strings and its Info.plist text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assets.h"
#include "register_mac.h"

namespace fsw {
namespace {

Bytes AsBytes(const std::string& s) {
  return Bytes(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

struct VersionCase {
  const char* name;
  std::string record;
  std::string shortVer;
  std::string buildVer;
};

TEST(ChooseBundleVersions, Table) {
  const std::string shipped(versionInfoData.begin(), versionInfoData.end());
  const VersionCase cases[] = {
      {"empty", "", "1.0", "1"},
      {"shipped", shipped, "0.1.5", "0.1.5.0"},
      {"version only", R"({"Version": "2.3"})", "2.3", "2.3"},
      {"product version only", R"({"ProductVersion": "4.5.6.7"})", "1.0",
       "4.5.6.7"},
      {"empty product version",
       R"({"Version": "2.0", "FileVersion": "2.0.1", "ProductVersion": ""})",
       "2.0", "2.0.1"},
      {"file version only", R"({"FileVersion": "3.1"})", "1.0", "3.1"},
      {"all three", R"({"Version": "a", "FileVersion": "b", "ProductVersion": "c"})",
       "a", "c"},
      {"number member",
       R"({"Version": "2.0", "FileVersion": 3, "ProductVersion": "2.0.0"})",
       "1.0", "1"},
      {"boolean member", R"({"Version": true})", "1.0", "1"},
      {"object member", R"({"Version": "2", "ProductVersion": {}})", "1.0",
       "1"},
      {"null member", R"({"Version": null, "ProductVersion": "7"})", "1.0",
       "7"},
      {"other members of any type", R"({"Copyright": 5, "Version": "2"})", "2",
       "2"},
      {"no members", "{}", "1.0", "1"},
      {"names are case-sensitive", R"({"version": "9"})", "1.0", "1"},
      {"single space value", R"({"Version": " "})", " ", " "},
      {"not json", "Version 2.0", "1.0", "1"},
      {"truncated", R"({"Version": "2.0")", "1.0", "1"},
      {"trailing text", R"({"Version": "2.0"} x)", "1.0", "1"},
      {"top-level array", R"([{"Version": "2.0"}])", "1.0", "1"},
      {"top-level string", R"("2.0")", "1.0", "1"},
      {"top-level null", "null", "1.0", "1"},
      {"single space", " ", "1.0", "1"},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    BundleVersions v = ChooseBundleVersions(AsBytes(c.record));
    EXPECT_EQ(v.shortVer, c.shortVer);
    EXPECT_EQ(v.buildVer, c.buildVer);
  }
}

// The property list as it must read, line by line; the three values go on
// lines 12, 14 and 16.
std::string ExpectedPlist(const std::string& shortVer,
                          const std::string& buildVer,
                          const std::string& exeName) {
  const std::vector<std::string> lines = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">",
      "<plist version=\"1.0\">",
      "<dict>",
      "\t<key>CFBundleName</key>",
      "\t<string>Folioswitch</string>",
      "\t<key>CFBundleDisplayName</key>",
      "\t<string>Folioswitch</string>",
      "\t<key>CFBundleIdentifier</key>",
      "\t<string>org.folioswitch.folioswitch</string>",
      "\t<key>CFBundleShortVersionString</key>",
      "\t<string>" + shortVer + "</string>",
      "\t<key>CFBundleVersion</key>",
      "\t<string>" + buildVer + "</string>",
      "\t<key>CFBundleExecutable</key>",
      "\t<string>" + exeName + "</string>",
      "\t<key>CFBundlePackageType</key>",
      "\t<string>APPL</string>",
      "\t<key>CFBundleIconFile</key>",
      "\t<string>fswitch</string>",
      "\t<key>CFBundleDocumentTypes</key>",
      "\t<array>",
      "\t\t<dict>",
      "\t\t\t<key>CFBundleTypeName</key>",
      "\t\t\t<string>InDesign Document</string>",
      "\t\t\t<key>CFBundleTypeExtensions</key>",
      "\t\t\t<array>",
      "\t\t\t\t<string>indd</string>",
      "\t\t\t</array>",
      "\t\t\t<key>LSItemContentTypes</key>",
      "\t\t\t<array>",
      "\t\t\t\t<string>com.adobe.indesign.indd</string>",
      "\t\t\t\t<string>com.adobe.indesign-document</string>",
      "\t\t\t</array>",
      "\t\t\t<key>CFBundleTypeRole</key>",
      "\t\t\t<string>Editor</string>",
      "\t\t</dict>",
      "\t</array>",
      "</dict>",
      "</plist>",
  };
  EXPECT_EQ(lines.size(), 40u);
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

TEST(BuildInfoPlist, ShippedValuesGiveTheExactText) {
  BundleVersions v = ChooseBundleVersions(versionInfoData);
  std::string plist = buildInfoPlist("folioswitch", v.shortVer, v.buildVer);
  EXPECT_EQ(plist, ExpectedPlist("0.1.5", "0.1.5.0", "folioswitch"));
  EXPECT_EQ(std::count(plist.begin(), plist.end(), '\n'), 39);
  EXPECT_EQ(plist.find('\r'), std::string::npos);
  EXPECT_EQ(plist.find(" \n"), std::string::npos);
}

TEST(BuildInfoPlist, ValuesAreInsertedVerbatimOrEscaped) {
  struct Case {
    const char* name;
    std::string value;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "1.2.3", "1.2.3"},
      {"single space", " ", " "},
      {"empty", "", ""},
      {"ampersand", "1 & 2", "1 &amp; 2"},
      {"angle brackets", "</string><x>", "&lt;/string&gt;&lt;x&gt;"},
      {"quotes", "\"a\" 'b'", "&quot;a&quot; &apos;b&apos;"},
      {"an entity stays literal", "&amp;", "&amp;amp;"},
      {"non-ascii", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(buildInfoPlist(c.value, "1", "2"),
              ExpectedPlist("1", "2", c.written));
    EXPECT_EQ(buildInfoPlist("x", c.value, "2"),
              ExpectedPlist(c.written, "2", "x"));
    EXPECT_EQ(buildInfoPlist("x", "1", c.value),
              ExpectedPlist("1", c.written, "x"));
  }
}

}  // namespace
}  // namespace fsw
