#include "versions.h"

namespace fsw {

namespace {

std::map<std::string, uint32_t, std::less<>> Invert(
    const std::map<uint32_t, std::string>& forward) {
  std::map<std::string, uint32_t, std::less<>> reverse;
  for (const auto& [major, name] : forward) reverse.emplace(name, major);
  return reverse;
}

}  // namespace

const std::map<uint32_t, std::string> versionMap = {
    {3, "CS"},       {4, "CS2"},      {5, "CS3"},      {6, "CS4"},
    {7, "CS5"},      {8, "CS6"},      {9, "CC"},       {10, "CC 2014"},
    {11, "CC 2015"}, {12, "CC 2017"}, {13, "CC 2018"}, {14, "CC 2019"},
    {15, "2020"},    {16, "2021"},    {17, "2022"},    {18, "2023"},
    {19, "2024"},    {20, "2025"},    {21, "2026"},    {22, "2027"},
    {23, "2028"},
};

// Defined after versionMap in this unit, so it is built from a whole table.
const std::map<std::string, uint32_t, std::less<>> reverseVersionMap =
    Invert(versionMap);

const std::string& ReleaseName(uint32_t major) {
  static const std::string empty;
  auto it = versionMap.find(major);
  return it == versionMap.end() ? empty : it->second;
}

bool MajorVersion(std::string_view name, uint32_t* major) {
  auto it = reverseVersionMap.find(name);
  if (it == reverseVersionMap.end()) return false;
  *major = it->second;
  return true;
}

}  // namespace fsw
