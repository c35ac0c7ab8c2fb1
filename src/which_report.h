// The report of -which: for each document, the release that saved it and
// the installed release that would open it, chosen as the document road
// chooses. Nothing is opened, launched, shown or logged.
#ifndef FOLIOSWITCH_WHICH_REPORT_H_
#define FOLIOSWITCH_WHICH_REPORT_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "find_app_darwin.h"
#include "find_documents.h"
#include "open_document.h"

namespace fsw {

// What the report says of one document. The names (KindName) are part of
// the JSON output's contract.
enum class Kind {
  kOwn,         // its own release is installed and would open it
  kNewer,       // its own is not installed; a newer one would convert it
  kOlder,       // none as new is installed; the newest, older, may refuse it
  kNone,        // no InDesign release is installed at all
  kInvalid,     // not an InDesign document: no signature, or too short
  kUnreadable,  // could not be read (a file, or a folder of the walk)
};
inline constexpr size_t kKinds = 6;

// "own", "newer", "older", "none", "invalid", "unreadable".
std::string_view KindName(Kind kind);

struct Judgement {
  Kind kind = Kind::kInvalid;
  uint32_t saved = 0;  // the document's major version, but when invalid or
                       // unreadable
  Choice opens;        // with own, newer and older
  std::string error;   // with invalid and unreadable; holds no path
};

// The report's verdict on what the walk found, given the installed
// releases. Reads at most the header's 37 bytes.
Judgement Judge(const FoundDocument& found, const InstalledVersions& installed);

// Appends the one line of the text report for the document at `path`,
// ending with a line feed. The document's path in it is escaped as the
// hand-over log escapes its lines.
void AppendTextLine(std::string* line, std::string_view path,
                    const Judgement& j);

using KindCounts = std::array<size_t, kKinds>;

// The closing line of the text report: "<total> reported: <n> own, ...".
std::string CountsLine(const KindCounts& counts);

struct Reported {
  std::string path;
  Judgement judgement;
};

// The whole JSON report: one object and a line feed.
std::string JsonReport(const std::vector<Reported>& documents,
                       const KindCounts& counts);

// Lists `applicationsDir` once, walks `paths` (FindDocuments) and writes the
// report to standard output: a line for each document and a closing line,
// or, with `json`, the JSON object. Returns the exit status: 0 when every
// document is own or newer, else 1. When the applications folder cannot be
// listed, writes nothing to standard output, logs "error finding installed
// versions: <cause>" and returns 1.
int ReportWhich(const std::vector<std::string>& paths, bool json,
                const std::string& applicationsDir = kApplicationsDir);

}  // namespace fsw

#endif  // FOLIOSWITCH_WHICH_REPORT_H_
