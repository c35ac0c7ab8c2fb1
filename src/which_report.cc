/*
 * Reports which installed release would open each document. ReportWhich lists the installed
 * releases once, then has FindDocuments call back for each thing it finds; Judge turns that into a
 * Judgement, whose kind is counted. The text report writes a line at once for each document and
 * the counts at the end, while the JSON report gathers all judgements and writes one object after
 * the walk. The counts also decide the exit status.
 */
#include "which_report.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <nlohmann/json.hpp>

#include "parse_file.h"
#include "util/logger.h"
#include "util/output.h"
#include "util/quote.h"
#include "util/utf8.h"
#include "versions.h"

namespace fsw {

namespace {

// Indexed by the value of Kind, so the order must match the enumerators. KindName, CountsLine and
// the counts in the JSON report all rely on it.
constexpr std::string_view kKindNames[kKinds] = {
    "own", "newer", "older", "none", "invalid", "unreadable"};

void AppendSaved(std::string* line, uint32_t major) {
  *line += "saved by ";
  *line += ReleaseName(major);
  *line += " (Major: ";
  // A 32-bit number has at most 10 digits, so to_chars cannot run out of room. It writes no
  // terminator, hence the view made from the end pointer it returns.
  char digits[16];
  *line += std::string_view(digits,
                            std::to_chars(digits, std::end(digits), major).ptr);
  *line += ')';
}

// The path as the hand-over log writes names. Printable ASCII but the
// backslash is never escaped, and most paths hold nothing else: those are
// taken as they are, without the escaper's work for each byte.
void AppendPath(std::string* line, std::string_view path) {
  // One unsigned comparison covers both ends of the range 0x20 to 0x7E: 0x1F wraps round to a huge
  // number, 0x7E gives 0x5E and passes, and 0x7F gives 0x5F and fails.
  const bool plain = std::all_of(path.begin(), path.end(), [](char c) {
    return static_cast<unsigned char>(c) - 0x20u < 0x5Fu && c != '\\';
  });
  if (plain) {
    *line += path;
  } else {
    *line += EscapeControlBytes(path);
  }
}

// Two digits for each byte, high half first, so the exact bytes can be rebuilt from the text.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

using Json = nlohmann::ordered_json;

// Every document gets the same `saved` and `opens` members, null where they do not apply;
// `path_bytes` and `error` appear only when needed. The members come out in the order they are set
// here.
Json DocumentJson(const Reported& reported) {
  const Judgement& j = reported.judgement;
  Json doc;
  bool exact;
  doc["path"] = ValidUtf8(reported.path, &exact);
  // ValidUtf8 has lost the original bytes by now, so they are given in hexadecimal. This must come
  // before the application path is converted below, which reuses `exact`.
  if (!exact) doc["path_bytes"] = Hex(reported.path);
  doc["kind"] = KindName(j.kind);
  const bool read = j.kind != Kind::kInvalid && j.kind != Kind::kUnreadable;
  if (read) {
    doc["saved"] = {{"major", j.saved}, {"release", ReleaseName(j.saved)}};
  } else {
    doc["saved"] = nullptr;
  }
  if (read && j.kind != Kind::kNone) {
    doc["opens"] = {{"major", j.opens.major},
                    {"release", ReleaseName(j.opens.major)},
                    {"app", ValidUtf8(j.opens.appPath, &exact)}};
  } else {
    doc["opens"] = nullptr;
  }
  if (!read) doc["error"] = j.error;
  return doc;
}

}  // namespace

std::string_view KindName(Kind kind) {
  return kKindNames[static_cast<size_t>(kind)];
}

Judgement Judge(const FoundDocument& found,
                const InstalledVersions& installed) {
  Judgement j;
  // A problem met on the walk settles the matter, and the descriptor is not read.
  if (!found.problem.empty()) {
    j.kind = Kind::kUnreadable;
    j.error = found.problem;
    return j;
  }
  if (Error err = ReadInDesignVersion(found.fd, found.path, &j.saved)) {
    // An error with an errno means that reading failed; one without is taken as a verdict on the
    // content.
    if (int errnum = err.errnum()) {
      // The cause names the path, which the report gives apart.
      j.kind = Kind::kUnreadable;
      j.error = "could not read header: " + SysReason(errnum);
    } else {
      j.kind = Kind::kInvalid;
      j.error = err.message();
    }
    return j;
  }
  // Comes after the header is read, so that `saved` is known even with no release installed, and
  // before the choice, which is thus made from at least one release.
  if (installed.empty()) {
    j.kind = Kind::kNone;
    return j;
  }
  j.opens = selectVersionToLaunch(j.saved, installed);
  // For a document saved by 18, a choice of 18 is own, 20 is newer and 17 is older.
  j.kind = j.opens.major == j.saved  ? Kind::kOwn
           : j.opens.major > j.saved ? Kind::kNewer
                                     : Kind::kOlder;
  return j;
}

void AppendTextLine(std::string* out, std::string_view path,
                    const Judgement& j) {
  std::string& line = *out;
  line += KindName(j.kind);
  line += ": ";
  AppendPath(&line, path);
  line += ": ";
  switch (j.kind) {
    case Kind::kOwn:
    case Kind::kNewer:
    case Kind::kOlder:
      AppendSaved(&line, j.saved);
      line += "; opens in ";
      // The discovery made it of the applications folder and a folder name
      // of "Adobe InDesign " and a release name: nothing to escape.
      line += j.opens.appPath;
      line += j.kind == Kind::kOwn ? ": its own release"
              : j.kind == Kind::kNewer
                  ? ": a newer release, which converts it; its own is not "
                    "installed"
                  : ": the newest installed, older than the document, which "
                    "may refuse it";
      break;
    case Kind::kNone:
      AppendSaved(&line, j.saved);
      line += "; no InDesign release is installed";
      break;
    case Kind::kInvalid:
      line += "not an InDesign document: ";
      line += j.error;
      break;
    case Kind::kUnreadable:
      line += "could not be read: ";
      line += j.error;
      break;
  }
  line += '\n';
}

// Kinds with a count of zero are listed too: two own and one newer give "3 reported: 2 own, 1
// newer, 0 older, 0 none, 0 invalid, 0 unreadable".
std::string CountsLine(const KindCounts& counts) {
  size_t total = 0;
  for (size_t n : counts) total += n;
  std::string line = std::to_string(total) + " reported";
  for (size_t i = 0; i < kKinds; ++i) {
    line += i == 0 ? ": " : ", ";
    line += std::to_string(counts[i]) + " " + std::string(kKindNames[i]);
  }
  return line + "\n";
}

std::string JsonReport(const std::vector<Reported>& documents,
                       const KindCounts& counts) {
  Json report;
  report["documents"] = Json::array();
  for (const Reported& reported : documents) {
    report["documents"].push_back(DocumentJson(reported));
  }
  // The reference points into `report`, whose ordered object keeps its members in a vector: adding
  // another member to `report` while `byKind` is in use could leave it dangling.
  Json& byKind = report["counts"] = Json::object();
  for (size_t i = 0; i < kKinds; ++i) byKind[kKindNames[i]] = counts[i];
  // Plain ASCII, every other character as a \u escape, so that a terminal
  // shown it acts on nothing. Every string in it is valid UTF-8 by now; the
  // handler only makes sure that nothing can throw.
  return report.dump(-1, ' ', true, Json::error_handler_t::replace) + "\n";
}

int ReportWhich(const std::vector<std::string>& paths, bool json,
                const std::string& applicationsDir) {
  InstalledVersions installed;
  if (Error err = findAllInstalledVersions(&installed, applicationsDir)) {
    LogLine(Error::Wrap("error finding installed versions", err).message());
    return 1;
  }

  KindCounts counts{};
  std::vector<Reported> documents;
  std::string line;
  FindDocuments(paths, [&](const FoundDocument& found) {
    Judgement j = Judge(found, installed);
    ++counts[static_cast<size_t>(j.kind)];
    if (json) {
      // The path is copied because the entry is used after the walk has moved on.
      documents.push_back({std::string(found.path), std::move(j)});
    } else {
      // AppendTextLine only appends, so the shared buffer must be emptied or earlier lines would
      // be printed again. Clearing it lets its storage be reused.
      line.clear();
      AppendTextLine(&line, found.path, j);
      PrintEscaped(line);
    }
  });

  if (json) {
    PrintEscaped(JsonReport(documents, counts));
  } else {
    Print(CountsLine(counts));
  }
  size_t failing = 0;
  // These kinds make the exit status 1: the document cannot be opened here, or only by an older
  // release that may refuse it. One such document is enough.
  for (Kind kind :
       {Kind::kOlder, Kind::kNone, Kind::kInvalid, Kind::kUnreadable}) {
    failing += counts[static_cast<size_t>(kind)];
  }
  return failing == 0 ? 0 : 1;
}

}  // namespace fsw
