// The InDesign releases the program knows, by major version and by name.
#ifndef FOLIOSWITCH_VERSIONS_H_
#define FOLIOSWITCH_VERSIONS_H_

#include <cstdint>
#include <map>
#include <string>

namespace fsw {

// Major version -> release name ("CS6", "CC 2019", "2024"). Read-only.
extern const std::map<uint32_t, std::string> versionMap;
// Release name -> major version, derived from versionMap. Read-only.
extern const std::map<std::string, uint32_t, std::less<>> reverseVersionMap;

// The release name of `major`, or the empty name when the table lacks it.
const std::string& ReleaseName(uint32_t major);

// The major version named `name` (whole, case-sensitive match); false when
// the table lacks the name.
bool MajorVersion(std::string_view name, uint32_t* major);

}  // namespace fsw

#endif  // FOLIOSWITCH_VERSIONS_H_
