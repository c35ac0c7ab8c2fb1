// The bundle's version strings and its Info.plist text.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "assets.h"
#include "register_mac.h"
#include "test_util.h"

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

TEST(BuildInfoPlist, ShippedValuesGiveTheExactText) {
  BundleVersions v = ChooseBundleVersions(versionInfoData);
  std::string plist = buildInfoPlist("folioswitch", v.shortVer, v.buildVer);
  EXPECT_EQ(plist, test::InfoPlist("0.1.5", "0.1.5.0", "folioswitch"));
  EXPECT_EQ(std::count(plist.begin(), plist.end(), '\n'), 53);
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
              test::InfoPlist("1", "2", c.written));
    EXPECT_EQ(buildInfoPlist("x", c.value, "2"),
              test::InfoPlist(c.written, "2", "x"));
    EXPECT_EQ(buildInfoPlist("x", "1", c.value),
              test::InfoPlist("1", c.written, "x"));
  }
}

}  // namespace
}  // namespace fsw
