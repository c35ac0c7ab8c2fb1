// Feeds arbitrary bytes as the version record. The choice never fails and
// never gives an empty version, and the property list built from it keeps
// its 39 lines around whatever the values hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "register_mac.h"

namespace {

size_t CountLineFeeds(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fsw::BundleVersions versions = fsw::ChooseBundleVersions(fsw::Bytes(data, size));
  FUZZ_CHECK(!versions.shortVer.empty());
  FUZZ_CHECK(!versions.buildVer.empty());
  if (size == 0) {
    FUZZ_CHECK(versions.shortVer == "1.0");
    FUZZ_CHECK(versions.buildVer == "1");
  }

  std::string plist =
      fsw::buildInfoPlist("folioswitch", versions.shortVer, versions.buildVer);
  // 39 lines: 38 line feeds of its own, plus any that the values bring.
  FUZZ_CHECK(CountLineFeeds(plist) == 38 + CountLineFeeds(versions.shortVer) +
                                          CountLineFeeds(versions.buildVer));
  FUZZ_CHECK(plist.rfind("<?xml", 0) == 0);
  FUZZ_CHECK(EndsWith(plist, "</plist>"));
  FUZZ_CHECK(plist.find("<string>" + versions.shortVer + "</string>") !=
             std::string::npos);
  FUZZ_CHECK(plist.find("<string>" + versions.buildVer + "</string>") !=
             std::string::npos);
  FUZZ_CHECK(plist.find("<string>folioswitch</string>") != std::string::npos);
  return 0;
}
