// Feeds arbitrary bytes as the version record. The choice never fails and
// never gives an empty version, and the property list built from it keeps
// its fixed text and its line count around whatever the values hold: a
// value may be escaped, but it can never close its own element.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "register_mac.h"

namespace {

size_t CountLineFeeds(std::string_view text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Undoes XML's five named entities; other text is kept as it is.
std::string Unescape(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'},
      {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [entity, c] : kEntities) {
      if (text.substr(i, entity.size()) == entity) {
        out += c;
        i += entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fsw::BundleVersions versions =
      fsw::ChooseBundleVersions(fsw::Bytes(data, size));
  FUZZ_CHECK(!versions.shortVer.empty());
  FUZZ_CHECK(!versions.buildVer.empty());
  if (size == 0) {
    FUZZ_CHECK(versions.shortVer == "1.0");
    FUZZ_CHECK(versions.buildVer == "1");
  }

  const std::string plist =
      fsw::buildInfoPlist("folioswitch", versions.shortVer, versions.buildVer);
  // 54 lines: 53 line feeds of its own, plus any that the values bring.
  FUZZ_CHECK(CountLineFeeds(plist) == 53 + CountLineFeeds(versions.shortVer) +
                                          CountLineFeeds(versions.buildVer));

  // The fixed text around the two values, taken from a list built with
  // markers in their place.
  static const std::string templ = fsw::buildInfoPlist("folioswitch", "@1@", "@2@");
  static const size_t first = templ.find("@1@");
  static const size_t second = templ.find("@2@");
  const std::string_view t(templ);
  const std::string_view head = t.substr(0, first);
  const std::string_view middle = t.substr(first + 3, second - first - 3);
  const std::string_view tail = t.substr(second + 3);

  const std::string_view p(plist);
  FUZZ_CHECK(p.size() >= head.size() + middle.size() + tail.size());
  FUZZ_CHECK(p.substr(0, head.size()) == head);
  FUZZ_CHECK(p.substr(p.size() - tail.size()) == tail);
  const std::string_view values =
      p.substr(head.size(), p.size() - head.size() - tail.size());
  // An escaped value holds no '<', so the first "</string>" ends it.
  const size_t split = values.find(middle);
  FUZZ_CHECK(split != std::string_view::npos);
  const std::string_view shortText = values.substr(0, split);
  const std::string_view buildText = values.substr(split + middle.size());
  FUZZ_CHECK(shortText.find('<') == std::string_view::npos);
  FUZZ_CHECK(buildText.find('<') == std::string_view::npos);
  FUZZ_CHECK(Unescape(shortText) == versions.shortVer);
  FUZZ_CHECK(Unescape(buildText) == versions.buildVer);
  return 0;
}
