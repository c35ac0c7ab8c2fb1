#include "which_report.h"

#include <errno.h>
#include <limits.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <memory>

#include "find_documents.h"
#include "open_document.h"
#include "parse_file.h"
#include "util/json_string.h"
#include "util/logger.h"
#include "util/output.h"
#include "util/quote.h"
#include "versions.h"

namespace fsw {

namespace {

constexpr std::string_view kKindNames[] = {"own",  "newer",   "older",
                                           "none", "invalid", "unreadable"};
static_assert(std::size(kKindNames) == kKinds);
static_assert(static_cast<size_t>(Kind::kUnreadable) == kKinds - 1);
static_assert(kKindNames[static_cast<size_t>(Kind::kOwn)] == "own");
static_assert(kKindNames[static_cast<size_t>(Kind::kNewer)] == "newer");
static_assert(kKindNames[static_cast<size_t>(Kind::kOlder)] == "older");
static_assert(kKindNames[static_cast<size_t>(Kind::kNone)] == "none");
static_assert(kKindNames[static_cast<size_t>(Kind::kInvalid)] == "invalid");
static_assert(kKindNames[static_cast<size_t>(Kind::kUnreadable)] ==
              "unreadable");

// The words for a folder passed over for one of its ignore words.
struct IgnoreWordName {
  std::string_view word;  // as ignoreKeywords has it
  std::string_view name;
};
constexpr IgnoreWordName kIgnoreWordNames[] = {{"server", "a Server"},
                                               {"debug", "a debug build"},
                                               {"prerelease", "a prerelease"},
                                               {"beta", "a Beta"}};
static_assert(std::size(kIgnoreWordNames) == ignoreKeywords.size());
static_assert([] {
  for (size_t i = 0; i < ignoreKeywords.size(); ++i) {
    if (kIgnoreWordNames[i].word != ignoreKeywords[i]) return false;
  }
  return true;
}());

// A major version, or a folder's name, that the release table lacks.
constexpr std::string_view kUnknownRelease = "an unknown release";

// The oldest major version a release of the table wrote.
constexpr uint32_t kOldestMajor = versionMap.front().major;

// Majors below this have their verdict kept once made; the others, which
// no release has written yet, are judged anew each time, so that what the
// report keeps does not grow with the documents.
constexpr uint32_t kKeptVerdicts = 64;

// The report's output is written in pieces of about this size; to a
// terminal, where a person watches it come, a line at a time.
constexpr size_t kOutputPiece = 16384;

// Why a document is invalid or unreadable.
enum class Reason : uint8_t {
  kNone,
  kCannotOpenFile,
  kNotRegularFile,
  kCannotOpenFolder,
  kCannotReadFolder,
  kCannotReadHeader,
  kEmpty,
  kCutShort,
  kNoSignature,
  kBelowReleases,
};

// The words for why, built where they are shown: the path is not in them.
std::string ReasonText(Reason reason, int errnum, uint32_t major) {
  const std::string header = std::string(kCannotReadHeader) + ": ";
  switch (reason) {
    case Reason::kNone: break;
    case Reason::kCannotOpenFile:
      return "could not open file: " + SysReason(errnum);
    case Reason::kNotRegularFile: return "not a regular file";
    case Reason::kCannotOpenFolder:
      return "could not open folder: " + SysReason(errnum);
    case Reason::kCannotReadFolder:
      return "could not read folder: " + SysReason(errnum);
    case Reason::kCannotReadHeader: return header + SysReason(errnum);
    case Reason::kEmpty: return header + EofError().message();
    case Reason::kCutShort: return header + UnexpectedEofError().message();
    case Reason::kNoSignature: return std::string(kSignatureMismatch);
    case Reason::kBelowReleases:
      return "major version " + std::to_string(major) +
             ", which no InDesign release writes";
  }
  return std::string();
}

std::string PassedOverText(const PassedOver& p) {
  switch (p.why) {
    case PassedOver::Why::kNotAFolder: return "not a folder";
    case PassedOver::Why::kIgnoreWord:
      return std::string(kIgnoreWordNames[p.word].name);
    case PassedOver::Why::kUnknownRelease: return std::string(kUnknownRelease);
    case PassedOver::Why::kNoApplication: return "no application";
  }
  return std::string();
}

// The place of `major` in versionMap, or versionMap.size() when the table
// lacks it.
size_t ReleaseIndex(uint32_t major) {
  auto it = std::lower_bound(
      versionMap.begin(), versionMap.end(), major,
      [](const Release& r, uint32_t value) { return r.major < value; });
  if (it == versionMap.end() || it->major != major) return versionMap.size();
  return static_cast<size_t>(it - versionMap.begin());
}

// The release's name as the text report gives it.
std::string_view ShownRelease(uint32_t major) {
  std::string_view name = ReleaseName(major);
  return name.empty() ? kUnknownRelease : name;
}

void AppendNumber(std::string* out, uint64_t n) {
  char digits[24];
  out->append(digits, std::to_chars(digits, std::end(digits), n).ptr);
}

// The path as the hand-over log writes names, backslashes doubled.
void AppendPath(std::string* out, std::string_view path) {
  if (IsPlainText(path)) {
    *out += path;
  } else {
    *out += EscapeControlBytes(path);
  }
}

// "path":"..." and, when the path is not valid UTF-8, "path_bytes" with its
// exact bytes in hexadecimal.
void AppendJsonPath(std::string* out, std::string_view path) {
  *out += "\"path\":";
  if (IsPlainText(path)) {
    *out += '"';
    *out += path;
    *out += '"';
    return;
  }
  if (AppendJsonString(out, path)) return;
  static constexpr char kDigits[] = "0123456789abcdef";
  *out += ",\"path_bytes\":\"";
  for (char c : path) {
    const auto b = static_cast<unsigned char>(c);
    *out += kDigits[b >> 4];
    *out += kDigits[b & 0xF];
  }
  *out += '"';
}

// What the report says of every document of one major version, made once.
struct Verdict {
  Kind kind = Kind::kNone;
  size_t saved = 0;  // the release that saved it, in versionMap (or its size)
  size_t opens = 0;  // with own, newer, older: the release that opens it
  std::string line;  // the text line after the path
  std::string json;  // the JSON from "saved" to before its "minor"
  std::string opensJson;  // the JSON member "opens", with its comma
};

Verdict MakeVerdict(uint32_t major, const InstalledVersions& installed) {
  Verdict v;
  v.saved = ReleaseIndex(major);
  v.line = ": saved by ";
  v.line += ShownRelease(major);
  v.line += " (Major: ";
  AppendNumber(&v.line, major);
  v.line += ')';
  v.json = ",\"saved\":{\"major\":";
  AppendNumber(&v.json, major);
  v.json += ",\"release\":";
  AppendJsonString(&v.json, ReleaseName(major));
  if (installed.empty()) {
    v.kind = Kind::kNone;
    v.line += "; no InDesign release is installed\n";
    v.opensJson = ",\"opens\":null";
    return v;
  }
  const Choice choice = selectVersionToLaunch(major, installed);
  v.kind = choice.major == major  ? Kind::kOwn
           : choice.major > major ? Kind::kNewer
                                  : Kind::kOlder;
  v.opens = ReleaseIndex(choice.major);
  v.line += "; opens in ";
  AppendPath(&v.line, choice.appPath);
  v.line += v.kind == Kind::kOwn ? ": its own release\n"
            : v.kind == Kind::kNewer
                ? ": a newer release, which converts it; its own is not "
                  "installed\n"
                : ": the newest installed, older than the document, which "
                  "may refuse it\n";
  v.opensJson = ",\"opens\":{\"major\":";
  AppendNumber(&v.opensJson, choice.major);
  v.opensJson += ",\"release\":";
  AppendJsonString(&v.opensJson, ReleaseName(choice.major));
  v.opensJson += ",\"app\":";
  AppendJsonString(&v.opensJson, choice.appPath);
  v.opensJson += '}';
  return v;
}

Reason ReasonOf(Met met) {
  switch (met) {
    case Met::kFile:
    case Met::kSidecar: break;
    case Met::kCannotOpenFile: return Reason::kCannotOpenFile;
    case Met::kNotRegularFile: return Reason::kNotRegularFile;
    case Met::kCannotOpenFolder: return Reason::kCannotOpenFolder;
    case Met::kCannotReadFolder: return Reason::kCannotReadFolder;
  }
  return Reason::kNone;
}

// Whether the name at the end of `path` is a template's: it ends in
// ".indt", in any letter case.
bool IsTemplatePath(std::string_view path) {
  if (path.size() < 5) return false;
  std::string_view end = path.substr(path.size() - 5);
  static constexpr std::string_view kSuffix = ".indt";
  for (size_t i = 0; i < kSuffix.size(); ++i) {
    char c = end[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kSuffix[i]) return false;
  }
  return true;
}

// The report as it is written: a document at a time, its sums last.
class Report {
 public:
  Report(const InstalledVersions& installed, bool json)
      : installed_(installed),
        json_(json),
        piece_(isatty(STDOUT_FILENO) ? 1 : kOutputPiece) {}

  // The releases taken and the folders passed over, in the text; the start
  // of the JSON.
  void Begin(const std::string& applicationsDir,
             const std::vector<PassedOver>& passedOver) {
    applicationsDir_ = applicationsDir;
    passedOver_ = &passedOver;
    if (json_) {
      out_ += "{\"documents\":[";
      return;
    }
    for (const auto& [major, app] : installed_) {
      out_ += "installed: ";
      AppendPath(&out_, app);
      out_ += ": ";
      out_ += ReleaseName(major);
      out_ += " (Major: ";
      AppendNumber(&out_, major);
      out_ += ")\n";
    }
    for (const PassedOver& p : passedOver) {
      out_ += "ignored: ";
      AppendPath(&out_, applicationsDir + "/" + p.name);
      out_ += ": ";
      out_ += PassedOverText(p);
      out_ += '\n';
    }
  }

  void Add(const FoundDocument& found) {
    if (found.met == Met::kSidecar) {
      ++sidecars_;
      return;
    }
    Kind kind = Kind::kUnreadable;
    Reason reason = ReasonOf(found.met);
    int errnum = found.errnum;
    uint32_t major = 0, minor = 0;
    const Verdict* verdict = nullptr;
    if (found.met == Met::kFile) {
      std::array<uint8_t, headerSize> header;
      switch (ReadHeader(found.fd, &header, &errnum)) {
        case HeaderRead::kRead:
          if (!ParseHeader(header, &major, &minor)) {
            reason = Reason::kNoSignature;
          } else if (major < kOldestMajor) {
            reason = Reason::kBelowReleases;
          }
          break;
        case HeaderRead::kEmpty: reason = Reason::kEmpty; break;
        case HeaderRead::kCutShort: reason = Reason::kCutShort; break;
        case HeaderRead::kFailed: reason = Reason::kCannotReadHeader; break;
      }
      if (reason == Reason::kNone) {
        verdict = &VerdictOf(major);
        kind = verdict->kind;
        ++savedBy_[verdict->saved];
        if (kind != Kind::kNone) ++opensIn_[verdict->opens];
      } else if (reason != Reason::kCannotReadHeader) {
        kind = Kind::kInvalid;
      }
    }
    ++counts_[static_cast<size_t>(kind)];
    if (found.named && found.met == Met::kCannotOpenFile &&
        found.errnum == ENOENT && found.path.size() > 1 &&
        found.path[0] == '-') {
      misplacedOptions_.emplace_back(found.path);
    }

    if (json_) {
      out_ += first_ ? "{" : ",{";
      first_ = false;
      AppendJsonPath(&out_, found.path);
      out_ += ",\"kind\":\"";
      out_ += KindName(kind);
      out_ += '"';
      if (verdict != nullptr) {
        out_ += verdict->json;
        out_ += ",\"minor\":";
        AppendNumber(&out_, minor);
        out_ += '}';
        out_ += verdict->opensJson;
      } else {
        out_ += ",\"saved\":null,\"opens\":null,\"error\":";
        AppendJsonString(&out_, ReasonText(reason, errnum, major));
      }
      const bool folder = found.met == Met::kCannotOpenFolder ||
                          found.met == Met::kCannotReadFolder;
      out_ += !folder && IsTemplatePath(found.path) ? ",\"template\":true"
                                                    : ",\"template\":false";
      if (kind == Kind::kUnreadable) {
        out_ += folder ? ",\"folder\":true" : ",\"folder\":false";
      }
      out_ += '}';
    } else {
      out_ += KindName(kind);
      out_ += ": ";
      AppendPath(&out_, found.path);
      if (verdict != nullptr) {
        out_ += verdict->line;
      } else {
        out_ += kind == Kind::kInvalid ? ": not an InDesign document: "
                                       : ": could not be read: ";
        out_ += ReasonText(reason, errnum, major);
        out_ += '\n';
      }
    }
    if (out_.size() >= piece_) Flush();
  }

  // The sums, and in the JSON what was installed and passed over.
  void End() {
    if (json_) {
      out_ += "],\"counts\":{";
      for (size_t i = 0; i < kKinds; ++i) {
        if (i > 0) out_ += ',';
        out_ += '"';
        out_ += kKindNames[i];
        out_ += "\":";
        AppendNumber(&out_, counts_[i]);
      }
      out_ += ",\"skipped_sidecars\":";
      AppendNumber(&out_, sidecars_);
      out_ += ",\"saved_by\":{";
      AppendJsonSums(savedBy_);
      out_ += "},\"opens_in\":{";
      AppendJsonSums(opensIn_);
      out_ += "}},\"installed\":[";
      bool first = true;
      for (const auto& [major, app] : installed_) {
        out_ += first ? "{\"major\":" : ",{\"major\":";
        first = false;
        AppendNumber(&out_, major);
        out_ += ",\"release\":";
        AppendJsonString(&out_, ReleaseName(major));
        out_ += ",\"app\":";
        AppendJsonString(&out_, app);
        out_ += '}';
      }
      out_ += "],\"ignored\":[";
      first = true;
      for (const PassedOver& p : *passedOver_) {
        out_ += first ? "{" : ",{";
        first = false;
        AppendJsonPath(&out_, applicationsDir_ + "/" + p.name);
        out_ += ",\"reason\":";
        AppendJsonString(&out_, PassedOverText(p));
        out_ += '}';
      }
      out_ += "]}\n";
    } else {
      AppendTextSums("saved by ", "by ", savedBy_);
      AppendTextSums("opens in ", "in ", opensIn_);
      size_t total = 0;
      for (size_t n : counts_) total += n;
      AppendNumber(&out_, total);
      out_ += " reported";
      for (size_t i = 0; i < kKinds; ++i) {
        out_ += i == 0 ? ": " : ", ";
        AppendNumber(&out_, counts_[i]);
        out_ += ' ';
        out_ += kKindNames[i];
      }
      out_ += "; ";
      AppendNumber(&out_, sidecars_);
      out_ += " skipped sidecars\n";
    }
    Flush();
  }

  int Status() const {
    const size_t open = counts_[static_cast<size_t>(Kind::kOwn)] +
                        counts_[static_cast<size_t>(Kind::kNewer)];
    size_t total = 0;
    for (size_t n : counts_) total += n;
    return open == total ? kReportAllOpen : kReportSomeDoNot;
  }

  // The paths that begin with a hyphen and name nothing.
  const std::vector<std::string>& MisplacedOptions() const {
    return misplacedOptions_;
  }

 private:
  // Documents by release, in versionMap's order, and last those of a
  // release the table lacks.
  using Sums = std::array<size_t, versionMap.size() + 1>;

  const Verdict& VerdictOf(uint32_t major) {
    if (major >= kKeptVerdicts) {
      scratch_ = MakeVerdict(major, installed_);
      return scratch_;
    }
    std::unique_ptr<Verdict>& kept = kept_[major];
    if (!kept) kept = std::make_unique<Verdict>(MakeVerdict(major, installed_));
    return *kept;
  }

  // "saved by CS6: 1, by 2023: 4, by an unknown release: 1": a line for the
  // releases that have documents, if any.
  void AppendTextSums(std::string_view first, std::string_view next,
                      const Sums& sums) {
    bool any = false;
    for (size_t i = 0; i < sums.size(); ++i) {
      if (sums[i] == 0) continue;
      out_ += any ? ", " : "";
      out_ += any ? next : first;
      any = true;
      out_ += i < versionMap.size() ? versionMap[i].name : kUnknownRelease;
      out_ += ": ";
      AppendNumber(&out_, sums[i]);
    }
    if (any) out_ += '\n';
  }

  // "CS6":1,"2023":4,"":1 — a release the table lacks by the empty name, as
  // in "saved".
  void AppendJsonSums(const Sums& sums) {
    bool any = false;
    for (size_t i = 0; i < sums.size(); ++i) {
      if (sums[i] == 0) continue;
      if (any) out_ += ',';
      any = true;
      AppendJsonString(&out_, i < versionMap.size() ? versionMap[i].name
                                                    : std::string_view());
      out_ += ':';
      AppendNumber(&out_, sums[i]);
    }
  }

  void Flush() {
    PrintEscaped(out_);
    out_.clear();
  }

  const InstalledVersions& installed_;
  const bool json_;
  const size_t piece_;
  std::string applicationsDir_;
  const std::vector<PassedOver>* passedOver_ = nullptr;
  std::string out_;  // what is yet to be written
  bool first_ = true;
  std::array<size_t, kKinds> counts_{};
  size_t sidecars_ = 0;
  Sums savedBy_{}, opensIn_{};
  std::array<std::unique_ptr<Verdict>, kKeptVerdicts> kept_;
  Verdict scratch_;
  std::vector<std::string> misplacedOptions_;
};

// Raises the soft limit of open files to the hard one, so that the walk,
// which holds a descriptor for each folder on its way down, can go deeper.
// Where the system refuses, the walk meets the limit and says so.
void RaiseOpenFileLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t most = limit.rlim_max;
#if defined(__APPLE__)
  // macOS refuses a soft limit past OPEN_MAX, whatever the hard one is.
  most = std::min<rlim_t>(most, OPEN_MAX);
#endif
  if (limit.rlim_cur != RLIM_INFINITY && most > limit.rlim_cur) {
    limit.rlim_cur = most;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

std::string_view KindName(Kind kind) {
  return kKindNames[static_cast<size_t>(kind)];
}

int ReportWhich(const std::vector<std::string>& paths, bool json,
                const std::string& applicationsDir) {
  InstalledVersions installed;
  std::vector<PassedOver> passedOver;
  if (Error err =
          findAllInstalledVersions(&installed, applicationsDir, &passedOver)) {
    LogLine(Error::Wrap("error finding installed versions", err).message());
    return kReportCouldNotRun;
  }
  RaiseOpenFileLimit();

  Report report(installed, json);
  report.Begin(applicationsDir, passedOver);
  FindDocuments(paths, [&](const FoundDocument& found) { report.Add(found); });
  report.End();
  if (!report.MisplacedOptions().empty()) {
    // After the report, where a person reads last.
    FlushOutput();
    for (const std::string& word : report.MisplacedOptions()) {
      LogLine(Quote(word) +
              " was taken as a path and names nothing: options go before "
              "paths");
    }
  }
  return report.Status();
}

}  // namespace fsw
