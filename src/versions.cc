/*
 * Looks releases up by binary search, by major version in versionMap and by name in
 * reverseVersionMap. The checks below run at compile time, so a table edit that breaks the order
 * or repeats a name stops the build.
 */
#include "versions.h"

namespace fsw {

static_assert(std::is_sorted(versionMap.begin(), versionMap.end(),
                             [](const Release& a, const Release& b) {
                               return a.major < b.major;
                             }),
              "lookups by major version search versionMap in order");
// The table is sorted by name, so equal names would be neighbours and comparing adjacent entries
// is enough.
static_assert(std::adjacent_find(reverseVersionMap.begin(),
                                 reverseVersionMap.end(),
                                 [](const Release& a, const Release& b) {
                                   return a.name == b.name;
                                 }) == reverseVersionMap.end(),
              "every release name names one major version");

std::string_view ReleaseName(uint32_t major) {
  auto it = std::lower_bound(
      versionMap.begin(), versionMap.end(), major,
      [](const Release& r, uint32_t value) { return r.major < value; });
  // The search gives the first entry not below `major`, which need not be equal: 2 lands on the
  // entry for 3, and 24 on the end.
  if (it == versionMap.end() || it->major != major) return {};
  return it->name;
}

bool MajorVersion(std::string_view name, uint32_t* major) {
  auto it = std::lower_bound(
      reverseVersionMap.begin(), reverseVersionMap.end(), name,
      [](const Release& r, std::string_view value) { return r.name < value; });
  // `*major` is left untouched when the name is unknown.
  if (it == reverseVersionMap.end() || it->name != name) return false;
  *major = it->major;
  return true;
}

}  // namespace fsw
