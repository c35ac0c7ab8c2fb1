#include "which_report.h"

#include <nlohmann/json.hpp>

#include "parse_file.h"
#include "util/logger.h"
#include "util/output.h"
#include "util/quote.h"
#include "util/utf8.h"
#include "versions.h"

namespace fsw {

namespace {

constexpr std::string_view kKindNames[kKinds] = {
    "own", "newer", "older", "none", "invalid", "unreadable"};

std::string Saved(uint32_t major) {
  return "saved by " + std::string(ReleaseName(major)) +
         " (Major: " + std::to_string(major) + ")";
}

// `s` where it is valid UTF-8; else with each byte that is not part of a
// character replaced by U+FFFD, and *exact cleared.
std::string ValidUtf8(std::string_view s, bool* exact) {
  *exact = true;
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    char32_t r;
    size_t width = DecodeUtf8(s, &r);
    if (width == 0) {
      out += "\xEF\xBF\xBD";
      *exact = false;
      width = 1;
    } else {
      out.append(s.substr(0, width));
    }
    s.remove_prefix(width);
  }
  return out;
}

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

Json DocumentJson(const Judgement& j) {
  Json doc;
  bool exact;
  doc["path"] = ValidUtf8(j.path, &exact);
  if (!exact) doc["path_bytes"] = Hex(j.path);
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
  j.path = found.path;
  if (!found.problem.empty()) {
    j.kind = Kind::kUnreadable;
    j.error = found.problem;
    return j;
  }
  if (Error err = ReadInDesignVersion(found.fd, found.path, &j.saved)) {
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
  if (installed.empty()) {
    j.kind = Kind::kNone;
    return j;
  }
  j.opens = selectVersionToLaunch(j.saved, installed);
  j.kind = j.opens.major == j.saved  ? Kind::kOwn
           : j.opens.major > j.saved ? Kind::kNewer
                                     : Kind::kOlder;
  return j;
}

std::string TextLine(const Judgement& j) {
  std::string line(KindName(j.kind));
  line += ": " + EscapeControlBytes(j.path) + ": ";
  const std::string opens = "; opens in " + EscapeControlBytes(j.opens.appPath);
  switch (j.kind) {
    case Kind::kOwn:
      line += Saved(j.saved) + opens + ": its own release";
      break;
    case Kind::kNewer:
      line += Saved(j.saved) + opens +
              ": a newer release, which converts it; its own is not installed";
      break;
    case Kind::kOlder:
      line += Saved(j.saved) + opens +
              ": the newest installed, older than the document, which may "
              "refuse it";
      break;
    case Kind::kNone:
      line += Saved(j.saved) + "; no InDesign release is installed";
      break;
    case Kind::kInvalid: line += "not an InDesign document: " + j.error; break;
    case Kind::kUnreadable: line += "could not be read: " + j.error; break;
  }
  return line + "\n";
}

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

std::string JsonReport(const std::vector<Judgement>& judgements,
                       const KindCounts& counts) {
  Json report;
  report["documents"] = Json::array();
  for (const Judgement& j : judgements) {
    report["documents"].push_back(DocumentJson(j));
  }
  Json& byKind = report["counts"] = Json::object();
  for (size_t i = 0; i < kKinds; ++i) byKind[kKindNames[i]] = counts[i];
  // Every string in it is valid UTF-8 by now; the handler only makes sure
  // that nothing can throw.
  return report.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

int ReportWhich(const std::vector<std::string>& paths, bool json,
                const std::string& applicationsDir) {
  InstalledVersions installed;
  if (Error err = findAllInstalledVersions(&installed, applicationsDir)) {
    LogLine(Error::Wrap("error finding installed versions", err).message());
    return 1;
  }

  KindCounts counts{};
  std::vector<Judgement> judgements;
  FindDocuments(paths, [&](const FoundDocument& found) {
    Judgement j = Judge(found, installed);
    ++counts[static_cast<size_t>(j.kind)];
    if (json) {
      judgements.push_back(std::move(j));
    } else {
      Print(TextLine(j));
    }
  });

  if (json) {
    Print(JsonReport(judgements, counts));
  } else {
    Print(CountsLine(counts));
  }
  size_t failing = 0;
  for (Kind kind :
       {Kind::kOlder, Kind::kNone, Kind::kInvalid, Kind::kUnreadable}) {
    failing += counts[static_cast<size_t>(kind)];
  }
  return failing == 0 ? 0 : 1;
}

}  // namespace fsw
