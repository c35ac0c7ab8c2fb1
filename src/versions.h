// The InDesign releases the program knows, by major version and by name.
#ifndef FOLIOSWITCH_VERSIONS_H_
#define FOLIOSWITCH_VERSIONS_H_

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace fsw {

struct Release {
  uint32_t major;
  std::string_view name;
};

// Major version -> release name ("CS6", "CC 2019", "2024"), in ascending
// order of major version.
inline constexpr std::array<Release, 21> versionMap = {{
    {3, "CS"},       {4, "CS2"},      {5, "CS3"},      {6, "CS4"},
    {7, "CS5"},      {8, "CS6"},      {9, "CC"},       {10, "CC 2014"},
    {11, "CC 2015"}, {12, "CC 2017"}, {13, "CC 2018"}, {14, "CC 2019"},
    {15, "2020"},    {16, "2021"},    {17, "2022"},    {18, "2023"},
    {19, "2024"},    {20, "2025"},    {21, "2026"},    {22, "2027"},
    {23, "2028"},
}};

namespace detail {
constexpr std::array<Release, versionMap.size()> ByName(
    std::array<Release, versionMap.size()> releases) {
  std::sort(releases.begin(), releases.end(),
            [](const Release& a, const Release& b) { return a.name < b.name; });
  return releases;
}
}  // namespace detail

// Release name -> major version: the same pairs, in ascending byte order of
// name. Derived from versionMap when the program is compiled, so the two
// directions cannot disagree and nothing is built at start-up.
inline constexpr std::array<Release, versionMap.size()> reverseVersionMap =
    detail::ByName(versionMap);

// The release name of `major`, or the empty name when the table lacks it.
std::string_view ReleaseName(uint32_t major);

// The major version named `name` (whole, case-sensitive match); false when
// the table lacks the name.
bool MajorVersion(std::string_view name, uint32_t* major);

}  // namespace fsw

#endif  // FOLIOSWITCH_VERSIONS_H_
