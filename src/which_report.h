// The report of -which: for each document, the release that saved it and
// the installed release that would open it, chosen as the document road
// chooses. Nothing is opened, launched, shown or logged.
#ifndef FOLIOSWITCH_WHICH_REPORT_H_
#define FOLIOSWITCH_WHICH_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "find_app_darwin.h"

namespace fsw {

// What the report says of one document. The names (KindName) are part of
// the JSON output's contract.
enum class Kind : uint8_t {
  kOwn,         // its own release is installed and would open it
  kNewer,       // its own is not installed; a newer one would convert it
  kOlder,       // none as new is installed; the newest, older, may refuse it
  kNone,        // no InDesign release is installed at all
  kInvalid,     // not an InDesign document: no signature, too short, or a
                // major version no release writes
  kUnreadable,  // could not be read (a file, or a folder of the walk)
};
inline constexpr size_t kKinds = 6;

// "own", "newer", "older", "none", "invalid", "unreadable".
std::string_view KindName(Kind kind);

// The exit statuses of the report: every document opens in its own release
// or a newer one (or there is none); some do not; the report could not be
// made at all (the applications folder cannot be listed, or the report
// could not be written whole).
inline constexpr int kReportAllOpen = 0;
inline constexpr int kReportSomeDoNot = 1;
inline constexpr int kReportCouldNotRun = 2;

// Lists `applicationsDir` once, walks `paths` (FindDocuments) and writes the
// report to standard output as it goes: the releases installed and the
// folders passed over, a line for each document, the sums by release and
// the counts; or, with `json`, the one JSON object. Raises the soft limit of
// open files to the hard one first, so that the walk goes as deep as the
// system lets it. Returns the exit status (kReportAllOpen or
// kReportSomeDoNot). When the applications folder cannot be listed, writes
// nothing to standard output, logs "error finding installed versions:
// <cause>" and returns kReportCouldNotRun. A path that begins with a hyphen
// and names nothing gets one more line on standard error, after the report,
// saying that options go before paths.
int ReportWhich(const std::vector<std::string>& paths, bool json,
                const std::string& applicationsDir = kApplicationsDir);

}  // namespace fsw

#endif  // FOLIOSWITCH_WHICH_REPORT_H_
