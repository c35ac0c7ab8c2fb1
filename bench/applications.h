// The applications folder the benchmarks run against.
#ifndef FOLIOSWITCH_BENCH_APPLICATIONS_H_
#define FOLIOSWITCH_BENCH_APPLICATIONS_H_

#include <string>

namespace fsw::bench {

// Fills the folder `dir` (made if missing) with exactly `entries` entries:
// the releases 2023, 2025 and CC 2019 with their applications, four folders
// the discovery must pass over for each of its reasons (an ignore word
// twice, a release not in the table, a release without its application),
// and as many ordinary "Application NNNN.app" folders as make up the rest.
// So every run stats four paths and installs three releases, whatever
// `entries` is. Returns false when a file cannot be made.
bool MakeApplications(const std::string& dir, int entries);

// Fills the folder `dir` (made if missing) with `folders` folders
// ("Folder NNN") holding `documents` documents between them ("Document
// NNNNN.indd", each a DocumentHeader), for the report of -which. Returns
// false when a file cannot be made.
bool MakeJob(const std::string& dir, int documents, int folders);

// A 37-byte document header saved by the 2024 release (major version 19).
std::string DocumentHeader();

}  // namespace fsw::bench

#endif  // FOLIOSWITCH_BENCH_APPLICATIONS_H_
