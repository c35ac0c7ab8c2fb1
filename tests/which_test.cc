// The report of -which, run on trees of its own against an applications
// folder of its own: the exact lines, the JSON and the exit status.
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sched.h>
#include <sys/mount.h>
#endif

#include <cstdio>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "as_user.h"
#include "find_documents.h"
#include "test_util.h"
#include "util/error.h"
#include "util/output.h"
#include "versions.h"
#include "which_report.h"

namespace fsw {
namespace {

using Json = nlohmann::json;

using test::kNobody;
// The exit status of a child that could not become the unprivileged user.
constexpr int kCannotDrop = 125;

struct Report {
  std::string out, err;
  int status = -1;
  // How much more memory the child held at its peak than this process had
  // before it.
  long grownKiB = 0;
};

// A limit of open files for the child; 0 leaves it as it is.
struct FileLimit {
  rlim_t soft = 0, hard = 0;
};

// The release stands in the folder and in the bundle: "2023" gives Adobe InDesign 2023/Adobe
// InDesign 2023.app under the applications folder. The expected lines spell out the same layout
// after %a.
std::string App(const std::string& apps, const std::string& release) {
  return apps + "/Adobe InDesign " + release + "/Adobe InDesign " + release +
         ".app";
}

// An installed release is no more than its empty bundle folder here.
void Install(const std::string& apps,
             const std::vector<std::string>& releases) {
  // Made even for an empty list, because a folder without a release and a missing folder have
  // different reports.
  test::MakeDirs(apps);
  for (const std::string& r : releases) test::MakeDirs(App(apps, r));
}

// A document saved by `major`.`minor`.
std::string Document(uint32_t major, uint32_t minor) {
  std::string doc = test::Document(major);
  for (size_t i = 0; i < 4; ++i) {
    doc[33 + i] = static_cast<char>(minor >> (24 - 8 * i) & 0xFF);
  }
  return doc;
}

// What a Mac leaves beside a document on a volume without extended
// attributes: AppleDouble's magic and version, then its entries.
std::string AppleDouble() {
  return std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) +
         std::string(74, '\0');
}

// Runs `body` in a child process, in `cwd`, with standard output and error
// captured; what it returns is the child's exit status. With
// `unprivileged`, a child of root's acts as nobody first, so that modes
// keep it out as they keep out a user; an ordinary user is kept out by them
// already. With `files`, the child may hold no more descriptors than that.
Report RunChild(const std::function<int()>& body, const std::string& cwd,
                bool unprivileged = false, FileLimit files = {}) {
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  std::fflush(nullptr);
  struct rusage before;
  getrusage(RUSAGE_SELF, &before);
  pid_t pid = fork();
  if (pid == 0) {
    if (dup2(fileno(out), 1) < 0 || dup2(fileno(err), 2) < 0 ||
        chdir(cwd.c_str()) != 0) {
      _exit(126);
    }
    if (unprivileged && geteuid() == 0 && !test::BecomeUser(kNobody)) {
      _exit(kCannotDrop);
    }
    if (files.hard != 0) {
      struct rlimit limit = {files.soft, files.hard};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    const int status = body();
    std::fflush(stdout);
    _exit(status);
  }
  Report r;
  struct rusage usage {};
  r.status = test::WaitChild(pid, "the report's child process", &usage);
  // SKIP_UNLESS_CAN_ACT_AS has said first whether the child can.
  EXPECT_NE(r.status, kCannotDrop) << "the child could not act as nobody";
  r.grownKiB = std::max(0L, usage.ru_maxrss - before.ru_maxrss);
#if defined(__APPLE__)
  r.grownKiB /= 1024;  // given in bytes there
#endif
  for (auto [file, text] : {std::pair{out, &r.out}, std::pair{err, &r.err}}) {
    std::rewind(file);
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, file)) > 0) text->append(buf, n);
    std::fclose(file);
  }
  r.err = test::MaskTimestamps(r.err);
  return r;
}

Report RunReport(const std::vector<std::string>& paths, bool json,
                 const std::string& apps, const std::string& cwd,
                 bool unprivileged = false, FileLimit files = {}) {
  return RunChild([&] { return FinishOutput(ReportWhich(paths, json, apps)); },
                  cwd, unprivileged, files);
}

// Keeps only what ends in a line feed: "a\nb\n" gives a and b, but "a\nb" gives a alone. A report
// whose last line is not ended therefore comes out one line short.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The JSON report without the members added to it since its first form,
// which must then be byte for byte what that form wrote.
std::string WithoutAddedMembers(std::string json) {
  static const char* const kAdded[] = {
      R"(,"minor":\d+)",
      R"(,"template":(true|false))",
      R"(,"folder":(true|false))",
      R"(,"skipped_sidecars":\d+,"saved_by":\{[^}]*\},"opens_in":\{[^}]*\})",
  };
  for (const char* added : kAdded) {
    json = std::regex_replace(json, std::regex(added), "");
  }
  const size_t installed = json.rfind(",\"installed\":[");
  if (installed == std::string::npos) return json;
  return json.substr(0, installed) + "}\n";
}

// One document of the report as the test expects it.
struct Row {
  std::string path;  // as reported: under the working folder
  std::string kind;
  uint32_t saved = 0;  // with own, newer, older, none
  std::string opens;   // the release that opens it; "" for none
  std::string error;   // with invalid and unreadable
  std::string line;    // the exact text line, "%a" for the applications
                       // folder
  bool isTemplate = false;
  uint32_t minor = 0;
};

TEST(WhichTest, ReportsEveryKindOfAHostileTree) {
  test::TempDir tmp;
  // Nobody must get into the tree to be kept out of two places in it.
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  const std::string apps = tmp / "Applications";
  Install(apps, {"2023", "2025", "2026 Beta"});

  const std::string job = tmp / "job";
  test::MakeDirs(job + "/sub/deeper");
  test::MakeDirs(job + "/Layout.app/Contents");
  test::MakeDirs(job + "/zz-folder.indd");
  test::MakeDirs(job + "/n-locked");
  test::MakeDirs(job + "/__MACOSX");
  test::MakeDirs(tmp / "outside");
  test::MakeDirs(tmp / "locked-job");
  test::WriteFile(job + "/D-template.INDT", test::Document(20));
  test::WriteFile(job + "/a-own.indd", test::Document(18));
  test::WriteFile(job + "/b-newer.indd", test::Document(19));
  test::WriteFile(job + "/c-older.indt", test::Document(21));
  test::WriteFile(job + "/e-invalid.indd",
                  "not an InDesign document at all, "
                  "but long enough to be read");
  test::WriteFile(job + "/f-short.indd", test::Document(18, 36));
  test::WriteFile(job + "/g-empty.indd", "");
  test::WriteFile(job + "/h-locked.indd", test::Document(18), 0);
  ASSERT_EQ(mkfifo((job + "/i-pipe.indd").c_str(), 0644), 0);
  test::WriteFile(job + "/j-line\nfeed.indd", test::Document(18));
  test::WriteFile(job + "/k-back\\slash.indd", test::Document(18));
  test::WriteFile(job + "/k-bad\xff.indd", test::Document(18));
  ASSERT_EQ(symlink("a-own.indd", (job + "/l-link.indd").c_str()), 0);
  ASSERT_EQ(symlink("l-loop.indd", (job + "/l-loop.indd").c_str()), 0);
  ASSERT_EQ(symlink(".", (job + "/loop").c_str()), 0);
  ASSERT_EQ(symlink("../outside", (job + "/m-outside").c_str()), 0);
  test::WriteFile(job + "/m-ancient.indd", test::Document(2));
  test::WriteFile(job + "/n-locked/x.indd", test::Document(18));
  ASSERT_EQ(chmod((job + "/n-locked").c_str(), 0), 0);
  test::WriteFile(job + "/notes.txt", test::Document(18));
  test::WriteFile(job + "/o-minor.indd", Document(18, 5));
  test::WriteFile(job + "/p-unknown.indd", test::Document(30));
  ASSERT_EQ(link((job + "/a-own.indd").c_str(), (job + "/q-hard.indd").c_str()),
            0);
  // A Mac's sidecars, and a document whose name merely looks like one.
  test::WriteFile(job + "/._a-own.indd", AppleDouble());
  test::WriteFile(job + "/._r-real.indd", test::Document(18));
  test::WriteFile(job + "/__MACOSX/._a-own.indd", AppleDouble());
  test::WriteFile(job + "/Layout.app/Contents/inside.indd", test::Document(18));
  test::WriteFile(job + "/sub/deeper/z.indd", test::Document(8));
  test::WriteFile(job + "/zz-folder.indd/y.indd", test::Document(18));
  test::WriteFile(tmp / "outside/readme.txt", test::Document(19));
  test::WriteFile(tmp / "outside/w.indd", test::Document(18));
  test::WriteFile(tmp / "locked-job/v.indd", test::Document(18));
  ASSERT_EQ(chmod((tmp / "locked-job").c_str(), 0), 0);
  ASSERT_EQ(symlink("outside", (tmp / "outside-link").c_str()), 0);

  const std::string own = ": its own release";
  const std::string newer =
      ": a newer release, which converts it; its own is not installed";
  const std::string older =
      ": the newest installed, older than the document, which may refuse it";
  const std::string in2023 =
      "; opens in %a/Adobe InDesign 2023/Adobe InDesign 2023.app";
  const std::string in2025 =
      "; opens in %a/Adobe InDesign 2025/Adobe InDesign 2025.app";
  const std::string by2023 = "saved by 2023 (Major: 18)";
  // In byte order, capitals first; what a walk passes over is not there.
  const Row rows[] = {
      {"job/._r-real.indd", "own", 18, "2023", "",
       "own: job/._r-real.indd: " + by2023 + in2023 + own},
      {"job/D-template.INDT", "own", 20, "2025", "",
       "own: job/D-template.INDT: saved by 2025 (Major: 20)" + in2025 + own,
       true},
      {"job/a-own.indd", "own", 18, "2023", "",
       "own: job/a-own.indd: " + by2023 + in2023 + own},
      {"job/b-newer.indd", "newer", 19, "2025", "",
       "newer: job/b-newer.indd: saved by 2024 (Major: 19)" + in2025 + newer},
      {"job/c-older.indt", "older", 21, "2025", "",
       "older: job/c-older.indt: saved by 2026 (Major: 21)" + in2025 + older,
       true},
      {"job/e-invalid.indd", "invalid", 0, "",
       "not a valid InDesign file (magic number mismatch)",
       "invalid: job/e-invalid.indd: not an InDesign document: not a valid "
       "InDesign file (magic number mismatch)"},
      {"job/f-short.indd", "invalid", 0, "",
       "could not read header: unexpected EOF",
       "invalid: job/f-short.indd: not an InDesign document: could not read "
       "header: unexpected EOF"},
      {"job/g-empty.indd", "invalid", 0, "", "could not read header: EOF",
       "invalid: job/g-empty.indd: not an InDesign document: could not read "
       "header: EOF"},
      {"job/h-locked.indd", "unreadable", 0, "",
       "could not open file: permission denied",
       "unreadable: job/h-locked.indd: could not be read: could not open "
       "file: permission denied"},
      {"job/i-pipe.indd", "unreadable", 0, "", "not a regular file",
       "unreadable: job/i-pipe.indd: could not be read: not a regular file"},
      {"job/j-line\nfeed.indd", "own", 18, "2023", "",
       "own: job/j-line\\nfeed.indd: " + by2023 + in2023 + own},
      // A backslash doubled, so that no name can pass for an escape.
      {"job/k-back\\slash.indd", "own", 18, "2023", "",
       "own: job/k-back\\\\slash.indd: " + by2023 + in2023 + own},
      // A byte that is no part of UTF-8 shows as the log shows it.
      {"job/k-bad\xff.indd", "own", 18, "2023", "",
       "own: job/k-bad\\xff.indd: " + by2023 + in2023 + own},
      {"job/m-ancient.indd", "invalid", 0, "",
       "major version 2, which no InDesign release writes",
       "invalid: job/m-ancient.indd: not an InDesign document: major version "
       "2, which no InDesign release writes"},
      {"job/n-locked", "unreadable", 0, "",
       "could not open folder: permission denied",
       "unreadable: job/n-locked: could not be read: could not open folder: "
       "permission denied"},
      {"job/o-minor.indd", "own", 18, "2023", "",
       "own: job/o-minor.indd: " + by2023 + in2023 + own, false, 5},
      {"job/p-unknown.indd", "older", 30, "2025", "",
       "older: job/p-unknown.indd: saved by an unknown release (Major: 30)" +
           in2025 + older},
      {"job/sub/deeper/z.indd", "newer", 8, "2023", "",
       "newer: job/sub/deeper/z.indd: saved by CS6 (Major: 8)" + in2023 +
           newer},
      {"job/zz-folder.indd/y.indd", "own", 18, "2023", "",
       "own: job/zz-folder.indd/y.indd: " + by2023 + in2023 + own},
      // Named on the command line: read whatever its name, followed when a
      // link, reported when missing or locked, and once however often met.
      {"outside/readme.txt", "newer", 19, "2025", "",
       "newer: outside/readme.txt: saved by 2024 (Major: 19)" + in2025 + newer},
      {"outside-link/w.indd", "own", 18, "2023", "",
       "own: outside-link/w.indd: " + by2023 + in2023 + own},
      {"nothing.indd", "unreadable", 0, "",
       "could not open file: no such file or directory",
       "unreadable: nothing.indd: could not be read: could not open file: no "
       "such file or directory"},
      {"job/._a-own.indd", "invalid", 0, "",
       "not a valid InDesign file (magic number mismatch)",
       "invalid: job/._a-own.indd: not an InDesign document: not a valid "
       "InDesign file (magic number mismatch)"},
      {"locked-job", "unreadable", 0, "",
       "could not open folder: permission denied",
       "unreadable: locked-job: could not be read: could not open folder: "
       "permission denied"},
      {"-json", "unreadable", 0, "",
       "could not open file: no such file or directory",
       "unreadable: -json: could not be read: could not open file: no such "
       "file or directory"},
  };
  const std::vector<std::string> operands = {"job",
                                             "outside/readme.txt",
                                             "outside-link",
                                             "nothing.indd",
                                             "job/._a-own.indd",
                                             "job/sub",
                                             "outside",
                                             "job",
                                             "locked-job",
                                             "-json"};
  const std::vector<std::string> head = {
      "installed: %a/Adobe InDesign 2023/Adobe InDesign 2023.app: 2023 "
      "(Major: 18)",
      "installed: %a/Adobe InDesign 2025/Adobe InDesign 2025.app: 2025 "
      "(Major: 20)",
      "ignored: %a/Adobe InDesign 2026 Beta: a Beta"};
  const std::vector<std::string> closing = {
      "saved by CS6: 1, by 2023: 8, by 2024: 2, by 2025: 1, by 2026: 1, by an "
      "unknown release: 1",
      "opens in 2023: 9, in 2025: 5",
      "25 reported: 9 own, 3 newer, 2 older, 0 none, 5 invalid, 6 unreadable; "
      "2 skipped sidecars"};
  const std::string hint =
      "<ts> \"-json\" was taken as a path and names nothing: options go "
      "before paths\n";

  // Root acts as nobody; anyone else is kept out by the modes already.
  if (geteuid() == 0) {
    SKIP_UNLESS_CAN_ACT_AS(kNobody, tmp.path());
  }
  Report text = RunReport(operands, false, apps, tmp.path(), true);
  EXPECT_EQ(text.err, hint);
  EXPECT_EQ(text.status, 1);
  std::vector<std::string> want;
  for (const std::string& line : head) {
    want.push_back(test::ReplaceAll(line, "%a", apps));
  }
  for (const Row& row : rows) {
    want.push_back(test::ReplaceAll(row.line, "%a", apps));
  }
  want.insert(want.end(), closing.begin(), closing.end());
  // A name with a line feed is one line, escaped.
  EXPECT_EQ(Lines(text.out), want);

  Report json = RunReport(operands, true, apps, tmp.path(), true);
  EXPECT_EQ(json.err, hint);
  EXPECT_EQ(json.status, 1);
  ASSERT_FALSE(json.out.empty());
  EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one line";
  // Plain ASCII with nothing a terminal acts on: every other character, the
  // line feed and the invalid byte's U+FFFD among them, as an escape.
  for (char c : std::string_view(json.out).substr(0, json.out.size() - 1)) {
    ASSERT_TRUE(c >= 0x20 && c < 0x7f)
        << "byte " << int(c) << " in " << json.out;
  }
  Json got = Json::parse(json.out, nullptr, false);
  ASSERT_TRUE(got.is_object()) << json.out;
  ASSERT_TRUE(got["documents"].is_array());
  ASSERT_EQ(got["documents"].size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.line);
    Json doc = {{"path", row.path}, {"kind", row.kind}};
    if (row.path.find('\xff') != std::string::npos) {
      // Not UTF-8: the exact bytes in hexadecimal, and the path with
      // U+FFFD for the byte that is no character.
      doc["path"] = "job/k-bad\xEF\xBF\xBD.indd";
      doc["path_bytes"] = "6a6f622f6b2d626164ff2e696e6464";
    }
    const bool read = row.error.empty();
    if (read) {
      doc["saved"] = {{"major", row.saved},
                      {"release", std::string(ReleaseName(row.saved))},
                      {"minor", row.minor}};
      uint32_t major = 0;
      EXPECT_TRUE(MajorVersion(row.opens, &major));
      doc["opens"] = {{"major", major},
                      {"release", row.opens},
                      {"app", App(apps, row.opens)}};
    } else {
      doc["saved"] = nullptr;
      doc["opens"] = nullptr;
      doc["error"] = row.error;
    }
    doc["template"] = row.isTemplate;
    if (row.kind == "unreadable") {
      doc["folder"] = row.error.find("folder") != std::string::npos;
    }
    EXPECT_EQ(got["documents"][i], doc);
  }
  EXPECT_EQ(got["counts"], Json({{"own", 9},
                                 {"newer", 3},
                                 {"older", 2},
                                 {"none", 0},
                                 {"invalid", 5},
                                 {"unreadable", 6},
                                 {"skipped_sidecars", 2},
                                 {"saved_by",
                                  {{"CS6", 1},
                                   {"2023", 8},
                                   {"2024", 2},
                                   {"2025", 1},
                                   {"2026", 1},
                                   {"", 1}}},
                                 {"opens_in", {{"2023", 9}, {"2025", 5}}}}));
  EXPECT_EQ(
      got["installed"],
      Json::parse(test::ReplaceAll(
          R"([{"major":18,"release":"2023","app":"%a/Adobe InDesign 2023/Adobe InDesign 2023.app"},)"
          R"({"major":20,"release":"2025","app":"%a/Adobe InDesign 2025/Adobe InDesign 2025.app"}])",
          "%a", apps)));
  EXPECT_EQ(got["ignored"],
            Json::array({{{"path", apps + "/Adobe InDesign 2026 Beta"},
                          {"reason", "a Beta"}}}));
  // The members in the order the manual gives.
  EXPECT_EQ(json.out.rfind("{\"documents\":[{\"path\":\"job/._r-real.indd\","
                           "\"kind\":\"own\",\"saved\":{\"major\":18,"
                           "\"release\":\"2023\",\"minor\":0},\"opens\":{"
                           "\"major\":18,\"release\":\"2023\",\"app\":",
                           0),
            0u)
      << json.out;
  EXPECT_NE(json.out.find("],\"counts\":{\"own\":9,\"newer\":3,\"older\":2,"
                          "\"none\":0,\"invalid\":5,\"unreadable\":6,"
                          "\"skipped_sidecars\":2,\"saved_by\":{\"CS6\":1,"
                          "\"2023\":8,\"2024\":2,\"2025\":1,\"2026\":1,"
                          "\"\":1},\"opens_in\":{\"2023\":9,\"2025\":5}},"
                          "\"installed\":["),
            std::string::npos);
}

// The JSON of the tree MakeBeforeTree makes as the report wrote it before
// members were added: with 2023 and 2025 installed, and with none.
const std::string kBeforeWithReleases =
    R"j({"documents":[{"path":"job/a-own.indd","kind":"own","saved":{"majo)j"
    R"j(r":18,"release":"2023"},"opens":{"major":18,"release":"2023","app")j"
    R"j(:"Applications/Adobe InDesign 2023/Adobe InDesign 2023.app"}},{"pa)j"
    R"j(th":"job/b-newer.indd","kind":"newer","saved":{"major":19,"release)j"
    R"j(":"2024"},"opens":{"major":20,"release":"2025","app":"Applications)j"
    R"j(/Adobe InDesign 2025/Adobe InDesign 2025.app"}},{"path":"job/c-old)j"
    R"j(er.indd","kind":"older","saved":{"major":21,"release":"2026"},"ope)j"
    R"j(ns":{"major":20,"release":"2025","app":"Applications/Adobe InDesig)j"
    R"j(n 2025/Adobe InDesign 2025.app"}},{"path":"job/d-unknown.indd","ki)j"
    R"j(nd":"older","saved":{"major":30,"release":""},"opens":{"major":20,)j"
    R"j("release":"2025","app":"Applications/Adobe InDesign 2025/Adobe InD)j"
    R"j(esign 2025.app"}},{"path":"job/e-invalid.indd","kind":"invalid","s)j"
    R"j(aved":null,"opens":null,"error":"not a valid InDesign file (magic )j"
    R"j(number mismatch)"},{"path":"job/f-empty.indd","kind":"invalid","sa)j"
    R"j(ved":null,"opens":null,"error":"could not read header: EOF"},{"pat)j"
    R"j(h":"job/g-short.indd","kind":"invalid","saved":null,"opens":null,")j"
    R"j(error":"could not read header: unexpected EOF"},{"path":"job/h-quo)j"
    R"j(te\"back\\slash.indd","kind":"own","saved":{"major":18,"release":")j"
    R"j(2023"},"opens":{"major":18,"release":"2023","app":"Applications/Ad)j"
    R"j(obe InDesign 2023/Adobe InDesign 2023.app"}},{"path":"job/i-tab\tl)j"
    R"j(ine\nfeed\u001b.indd","kind":"own","saved":{"major":18,"release":")j"
    R"j(2023"},"opens":{"major":18,"release":"2023","app":"Applications/Ad)j"
    R"j(obe InDesign 2023/Adobe InDesign 2023.app"}},{"path":"job/j-caf\u0)j"
    R"j(0e9-\u20ac-\ud83d\ude00.indd","kind":"own","saved":{"major":18,"re)j"
    R"j(lease":"2023"},"opens":{"major":18,"release":"2023","app":"Applica)j"
    R"j(tions/Adobe InDesign 2023/Adobe InDesign 2023.app"}},{"path":"job/)j"
    R"j(k-bad\ufffd\ufffd.indd","path_bytes":"6a6f622f6b2d626164ffc02e696e)j"
    R"j(6464","kind":"own","saved":{"major":18,"release":"2023"},"opens":{)j"
    R"j("major":18,"release":"2023","app":"Applications/Adobe InDesign 202)j"
    R"j(3/Adobe InDesign 2023.app"}},{"path":"job/l-del\u007f.indd","kind")j"
    R"j(:"own","saved":{"major":18,"release":"2023"},"opens":{"major":18,")j"
    R"j(release":"2023","app":"Applications/Adobe InDesign 2023/Adobe InDe)j"
    R"j(sign 2023.app"}},{"path":"job/m-pipe.indd","kind":"unreadable","sa)j"
    R"j(ved":null,"opens":null,"error":"not a regular file"},{"path":"job/)j"
    R"j(o-template.indt","kind":"own","saved":{"major":20,"release":"2025")j"
    R"j(},"opens":{"major":20,"release":"2025","app":"Applications/Adobe I)j"
    R"j(nDesign 2025/Adobe InDesign 2025.app"}},{"path":"job/p-bidi\u202e.)j"
    R"j(indd","kind":"own","saved":{"major":18,"release":"2023"},"opens":{)j"
    R"j("major":18,"release":"2023","app":"Applications/Adobe InDesign 202)j"
    R"j(3/Adobe InDesign 2023.app"}},{"path":"job/q-c1\u0085.indd","kind":)j"
    R"j("own","saved":{"major":18,"release":"2023"},"opens":{"major":18,"r)j"
    R"j(elease":"2023","app":"Applications/Adobe InDesign 2023/Adobe InDes)j"
    R"j(ign 2023.app"}},{"path":"job/sub/r-cs6.indd","kind":"newer","saved)j"
    R"j(":{"major":8,"release":"CS6"},"opens":{"major":18,"release":"2023")j"
    R"j(,"app":"Applications/Adobe InDesign 2023/Adobe InDesign 2023.app"})j"
    R"j(},{"path":"missing.indd","kind":"unreadable","saved":null,"opens":)j"
    R"j(null,"error":"could not open file: no such file or directory"}],"c)j"
    R"j(ounts":{"own":9,"newer":2,"older":2,"none":0,"invalid":3,"unreadab)j"
    R"j(le":2}})j";
const std::string kBeforeWithout =
    R"j({"documents":[{"path":"job/a-own.indd","kind":"none","saved":{"maj)j"
    R"j(or":18,"release":"2023"},"opens":null},{"path":"job/b-newer.indd",)j"
    R"j("kind":"none","saved":{"major":19,"release":"2024"},"opens":null},)j"
    R"j({"path":"job/c-older.indd","kind":"none","saved":{"major":21,"rele)j"
    R"j(ase":"2026"},"opens":null},{"path":"job/d-unknown.indd","kind":"no)j"
    R"j(ne","saved":{"major":30,"release":""},"opens":null},{"path":"job/e)j"
    R"j(-invalid.indd","kind":"invalid","saved":null,"opens":null,"error":)j"
    R"j("not a valid InDesign file (magic number mismatch)"},{"path":"job/)j"
    R"j(f-empty.indd","kind":"invalid","saved":null,"opens":null,"error":")j"
    R"j(could not read header: EOF"},{"path":"job/g-short.indd","kind":"in)j"
    R"j(valid","saved":null,"opens":null,"error":"could not read header: u)j"
    R"j(nexpected EOF"},{"path":"job/h-quote\"back\\slash.indd","kind":"no)j"
    R"j(ne","saved":{"major":18,"release":"2023"},"opens":null},{"path":"j)j"
    R"j(ob/i-tab\tline\nfeed\u001b.indd","kind":"none","saved":{"major":18)j"
    R"j(,"release":"2023"},"opens":null},{"path":"job/j-caf\u00e9-\u20ac-\)j"
    R"j(ud83d\ude00.indd","kind":"none","saved":{"major":18,"release":"202)j"
    R"j(3"},"opens":null},{"path":"job/k-bad\ufffd\ufffd.indd","path_bytes)j"
    R"j(":"6a6f622f6b2d626164ffc02e696e6464","kind":"none","saved":{"major)j"
    R"j(":18,"release":"2023"},"opens":null},{"path":"job/l-del\u007f.indd)j"
    R"j(","kind":"none","saved":{"major":18,"release":"2023"},"opens":null)j"
    R"j(},{"path":"job/m-pipe.indd","kind":"unreadable","saved":null,"open)j"
    R"j(s":null,"error":"not a regular file"},{"path":"job/o-template.indt)j"
    R"j(","kind":"none","saved":{"major":20,"release":"2025"},"opens":null)j"
    R"j(},{"path":"job/p-bidi\u202e.indd","kind":"none","saved":{"major":1)j"
    R"j(8,"release":"2023"},"opens":null},{"path":"job/q-c1\u0085.indd","k)j"
    R"j(ind":"none","saved":{"major":18,"release":"2023"},"opens":null},{")j"
    R"j(path":"job/sub/r-cs6.indd","kind":"none","saved":{"major":8,"relea)j"
    R"j(se":"CS6"},"opens":null},{"path":"missing.indd","kind":"unreadable)j"
    R"j(","saved":null,"opens":null,"error":"could not open file: no such )j"
    R"j(file or directory"}],"counts":{"own":0,"newer":0,"older":0,"none":)j"
    R"j(13,"invalid":3,"unreadable":2}})j";

// A tree of every kind of name and document that the report showed the
// same way before members were added to its JSON.
void MakeBeforeTree(const std::string& root) {
  for (const char* release : {"2023", "2025"}) {
    test::MakeDirs(App(root + "/Applications", release));
  }
  test::MakeDirs(root + "/Empty");
  const std::string job = root + "/job";
  test::MakeDirs(job + "/sub");
  const std::pair<const char*, std::string> files[] = {
      {"a-own.indd", test::Document(18)},
      {"b-newer.indd", test::Document(19)},
      {"c-older.indd", test::Document(21)},
      {"d-unknown.indd", test::Document(30)},
      {"e-invalid.indd", std::string(64, 'x')},
      {"f-empty.indd", ""},
      {"g-short.indd", test::Document(18, 36)},
      {"h-quote\"back\\slash.indd", test::Document(18)},
      {"i-tab\tline\nfeed\x1b.indd", test::Document(18)},
      {"j-caf\xc3\xa9-\xe2\x82\xac-\xf0\x9f\x98\x80.indd", test::Document(18)},
      {"k-bad\xff\xc0.indd", test::Document(18)},
      {"l-del\x7f.indd", test::Document(18)},
      {"o-template.indt", test::Document(20)},
      {"p-bidi\xe2\x80\xae.indd", test::Document(18)},
      {"q-c1\xc2\x85.indd", test::Document(18)},
      {"sub/r-cs6.indd", test::Document(8)},
  };
  for (const auto& [name, data] : files)
    test::WriteFile(job + "/" + name, data);
  ASSERT_EQ(mkfifo((job + "/m-pipe.indd").c_str(), 0644), 0);
}

// The JSON's members are only ever added to: without them, the report is
// byte for byte what it was, order, escapes and all.
TEST(WhichTest, TheJsonOfBeforeStays) {
  test::TempDir tmp;
  MakeBeforeTree(tmp.path());
  for (const auto& [apps, before] :
       {std::pair{"Applications", kBeforeWithReleases},
        std::pair{"Empty", kBeforeWithout}}) {
    SCOPED_TRACE(apps);
    Report r = RunReport({"job", "missing.indd"}, true, apps, tmp.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_PRED_FORMAT2(test::SameBytes, WithoutAddedMembers(r.out),
                        before + "\n");
  }
}

// The status says whether every document has a release that opens it; no
// release at all, or no applications folder, says so.
TEST(WhichTest, StatusAndTheApplicationsFolder) {
  const std::string doc19 = test::Document(19);
  const std::string own2024 =
      "own: docs/a.indd: saved by 2024 (Major: 19); opens in "
      "%a/Adobe InDesign 2024/Adobe InDesign 2024.app: its own release\n";
  const std::string installed2024 =
      "installed: %a/Adobe InDesign 2024/Adobe InDesign 2024.app: 2024 (Major: "
      "19)\n";
  const std::string own2024Json =
      "{\"path\":\"docs/a.indd\",\"kind\":\"own\",\"saved\":{\"major\":19,"
      "\"release\":\"2024\",\"minor\":0},\"opens\":{\"major\":19,"
      "\"release\":\"2024\",\"app\":\"%a/Adobe InDesign 2024/Adobe InDesign "
      "2024.app\"},\"template\":false}";
  const std::string installed2024Json =
      "\"installed\":[{\"major\":19,\"release\":\"2024\",\"app\":\"%a/Adobe "
      "InDesign 2024/Adobe InDesign 2024.app\"}],\"ignored\":[]}\n";
  struct Case {
    const char* name;
    std::vector<std::string> releases;
    bool noApplications;
    std::vector<std::pair<std::string, std::string>> docs;
    std::string out;
    std::string json;
    std::string err;
    int status;
  } cases[] = {
      {"all open",
       {"2024"},
       false,
       {{"a.indd", doc19}, {"b.indd", test::Document(18)}},
       installed2024 + own2024 +
           "newer: docs/b.indd: saved by 2023 (Major: 18); opens in "
           "%a/Adobe InDesign 2024/Adobe InDesign 2024.app: a newer release, "
           "which converts it; its own is not installed\n"
           "saved by 2023: 1, by 2024: 1\n"
           "opens in 2024: 2\n"
           "2 reported: 1 own, 1 newer, 0 older, 0 none, 0 invalid, 0 "
           "unreadable; 0 skipped sidecars\n",
       "{\"documents\":[" + own2024Json +
           ",{\"path\":\"docs/b.indd\",\"kind\":\"newer\",\"saved\":{"
           "\"major\":18,\"release\":\"2023\",\"minor\":0},\"opens\":{"
           "\"major\":19,\"release\":\"2024\",\"app\":\"%a/Adobe InDesign "
           "2024/Adobe InDesign 2024.app\"},\"template\":false}],\"counts\":{"
           "\"own\":1,\"newer\":1,\"older\":0,\"none\":0,\"invalid\":0,"
           "\"unreadable\":0,\"skipped_sidecars\":0,\"saved_by\":{\"2023\":1,"
           "\"2024\":1},\"opens_in\":{\"2024\":2}}," +
           installed2024Json,
       "",
       0},
      {"an invalid document",
       {"2024"},
       false,
       {{"a.indd", doc19}, {"b.indd", std::string(64, 'x')}},
       installed2024 + own2024 +
           "invalid: docs/b.indd: not an InDesign document: not a valid "
           "InDesign file (magic number mismatch)\n"
           "saved by 2024: 1\n"
           "opens in 2024: 1\n"
           "2 reported: 1 own, 0 newer, 0 older, 0 none, 1 invalid, 0 "
           "unreadable; 0 skipped sidecars\n",
       "{\"documents\":[" + own2024Json +
           ",{\"path\":\"docs/b.indd\",\"kind\":\"invalid\",\"saved\":null,"
           "\"opens\":null,\"error\":\"not a valid InDesign file (magic number "
           "mismatch)\",\"template\":false}],\"counts\":{\"own\":1,\"newer\":0,"
           "\"older\":0,\"none\":0,\"invalid\":1,\"unreadable\":0,"
           "\"skipped_sidecars\":0,\"saved_by\":{\"2024\":1},\"opens_in\":{"
           "\"2024\":1}}," +
           installed2024Json,
       "",
       1},
      {"no release installed",
       {},
       false,
       {{"a.indd", doc19}},
       "none: docs/a.indd: saved by 2024 (Major: 19); no InDesign release is "
       "installed\n"
       "saved by 2024: 1\n"
       "1 reported: 0 own, 0 newer, 0 older, 1 none, 0 invalid, 0 "
       "unreadable; 0 skipped sidecars\n",
       "{\"documents\":[{\"path\":\"docs/a.indd\",\"kind\":\"none\",\"saved\":{"
       "\"major\":19,\"release\":\"2024\",\"minor\":0},\"opens\":null,"
       "\"template\":false}],\"counts\":{\"own\":0,\"newer\":0,\"older\":0,"
       "\"none\":1,\"invalid\":0,\"unreadable\":0,\"skipped_sidecars\":0,"
       "\"saved_by\":{\"2024\":1},\"opens_in\":{}},\"installed\":[],"
       "\"ignored\":[]}\n",
       "",
       1},
      {"a Mac's sidecar beside its document",
       {"2024"},
       false,
       {{"a.indd", doc19}, {"._a.indd", AppleDouble()}},
       installed2024 + own2024 +
           "saved by 2024: 1\n"
           "opens in 2024: 1\n"
           "1 reported: 1 own, 0 newer, 0 older, 0 none, 0 invalid, 0 "
           "unreadable; 1 skipped sidecars\n",
       "{\"documents\":[" + own2024Json +
           "],\"counts\":{\"own\":1,\"newer\":0,\"older\":0,\"none\":0,"
           "\"invalid\":0,\"unreadable\":0,\"skipped_sidecars\":1,"
           "\"saved_by\":{\"2024\":1},\"opens_in\":{\"2024\":1}}," +
           installed2024Json,
       "",
       0},
      {"an empty folder",
       {"2024"},
       false,
       {},
       installed2024 +
           "0 reported: 0 own, 0 newer, 0 older, 0 none, 0 invalid, 0 "
           "unreadable; 0 skipped sidecars\n",
       "{\"documents\":[],\"counts\":{\"own\":0,\"newer\":0,\"older\":0,"
       "\"none\":0,\"invalid\":0,\"unreadable\":0,\"skipped_sidecars\":0,"
       "\"saved_by\":{},\"opens_in\":{}}," +
           installed2024Json,
       "",
       0},
      // The report could not be made at all: a status of its own.
      {"no applications folder",
       {},
       true,
       {{"a.indd", doc19}},
       "",
       "",
       "<ts> error finding installed versions: could not read %a: open %a: no "
       "such file or directory\n",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const std::string apps = tmp / "Applications";
    if (!c.noApplications) Install(apps, c.releases);
    test::MakeDirs(tmp / "docs");
    for (const auto& [name, data] : c.docs) {
      test::WriteFile(tmp / "docs/" + name, data);
    }
    for (bool json : {false, true}) {
      Report r = RunReport({"docs"}, json, apps, tmp.path());
      std::string want = test::ReplaceAll(json ? c.json : c.out, "%a", apps);
      EXPECT_EQ(r.out, want) << "json " << json;
      EXPECT_EQ(r.err, test::ReplaceAll(c.err, "%a", apps));
      EXPECT_EQ(r.status, c.status);
    }
  }
}

// The folders of the applications folder that look like a release's but
// are not taken, each with why, at the head of the report.
TEST(WhichTest, SaysWhatItLeftOut) {
  test::TempDir tmp;
  const std::string apps = tmp / "Applications";
  Install(apps, {"2024", "2025 (Beta)", "Server 2024", "2024 Debug",
                 "2025 Prerelease", "2030"});
  test::MakeDirs(apps + "/Adobe InDesign 2023");  // no application in it
  test::WriteFile(apps + "/Adobe InDesign 2022", "");
  test::MakeDirs(apps + "/Adobe Photoshop 2024");  // not named like one
  test::MakeDirs(tmp / "docs");
  Report r = RunReport({"docs"}, false, apps, tmp.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, test::ReplaceAll(
                       "installed: %a/Adobe InDesign 2024/Adobe InDesign "
                       "2024.app: 2024 (Major: 19)\n"
                       "ignored: %a/Adobe InDesign 2022: not a folder\n"
                       "ignored: %a/Adobe InDesign 2023: no application\n"
                       "ignored: %a/Adobe InDesign 2024 Debug: a debug build\n"
                       "ignored: %a/Adobe InDesign 2025 (Beta): a Beta\n"
                       "ignored: %a/Adobe InDesign 2025 Prerelease: a "
                       "prerelease\n"
                       "ignored: %a/Adobe InDesign 2030: an unknown release\n"
                       "ignored: %a/Adobe InDesign Server 2024: a Server\n"
                       "0 reported: 0 own, 0 newer, 0 older, 0 none, 0 "
                       "invalid, 0 unreadable; 0 skipped sidecars\n",
                       "%a", apps));
  r = RunReport({"docs"}, true, apps, tmp.path());
  Json got = Json::parse(r.out, nullptr, false);
  ASSERT_TRUE(got.is_object()) << r.out;
  ASSERT_EQ(got["ignored"].size(), 7u);
  EXPECT_EQ(got["ignored"][6],
            Json({{"path", apps + "/Adobe InDesign Server 2024"},
                  {"reason", "a Server"}}));
}

// A folder of 100,000 entries, half of them documents: every document once,
// in byte order; and the report, text or JSON, holds no more memory for
// them than for a few (what it held for each once took 110 MB for these).
// The bound only catches a report that keeps what it has written.
TEST(WhichTest, AFolderOfAHundredThousandEntries) {
  test::TempDir tmp;
  const std::string apps = tmp / "Applications";
  Install(apps, {"2024"});
  const std::string big = tmp / "big";
  test::MakeDirs(big);
  const std::string doc = test::Document(19, 37);
  constexpr int kEntries = 100000;
  for (int i = 0; i < kEntries; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, i % 2 ? "%06d.txt" : "%06d.indd", i);
    test::WriteFile(big + "/" + name, i % 2 ? "" : doc);
  }
  constexpr long kBoundKiB = 64 * 1024;
  Report r = RunReport({big}, true, apps, tmp.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.grownKiB, kBoundKiB);
  Json got = Json::parse(r.out, nullptr, false);
  ASSERT_TRUE(got.is_object());
  EXPECT_EQ(got["documents"].size(), kEntries / 2u);
  EXPECT_EQ(got["counts"]["own"], kEntries / 2);

  r = RunReport({big}, false, apps, tmp.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.grownKiB, kBoundKiB);
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 1 + kEntries / 2 + 3u);
  EXPECT_EQ(lines.back(),
            "50000 reported: 50000 own, 0 newer, 0 older, 0 none, 0 invalid, "
            "0 unreadable; 0 skipped sidecars");
  for (int i = 0; i < kEntries / 2; ++i) {
    char want[32];
    std::snprintf(want, sizeof want, "own: %s/%06d.indd:", big.c_str(), 2 * i);
    ASSERT_EQ(lines[1 + i].rfind(want, 0), 0u) << lines[1 + i];
  }
}

// A tree `depth` deep with a folder "d" and the document "z.indd" at each
// level, under `root`.
std::string MakeComb(const std::string& root, int depth) {
  std::string path = root;
  for (int i = 0; i < depth; ++i) {
    path += "/d";
    test::MakeDirs(path);
    test::WriteFile(path + "/z.indd", test::Document(19));
  }
  return path;
}

// A deep tree is walked on the walk's own stack. Its descriptors are for the
// folders with entries left to visit, so a chain costs one or two; the soft
// limit of open files is raised to the hard one; where the hard one still
// binds, a folder past it is reported, and the walk goes on.
TEST(WhichTest, DeepTrees) {
  test::TempDir tmp;
  const std::string apps = tmp / "Applications";
  Install(apps, {"2024"});
  std::string deep = "deep";
  for (int i = 0; i < 10; ++i) deep += "/d";
  const std::string shallow = deep;
  for (int i = 10; i < 200; ++i) deep += "/d";
  test::MakeDirs(tmp / deep);
  test::WriteFile(tmp / shallow + "/shallow.indd", test::Document(19));
  test::WriteFile(tmp / deep + "/bottom.indd", test::Document(19));
  const std::string own = ": saved by 2024 (Major: 19); opens in " +
                          App(apps, "2024") + ": its own release";
  const std::string installed =
      "installed: " + App(apps, "2024") + ": 2024 (Major: 19)\n";
  const std::string chain =
      installed + "own: " + deep + "/bottom.indd" + own + "\nown: " + shallow +
      "/shallow.indd" + own +
      "\nsaved by 2024: 2\nopens in 2024: 2\n"
      "2 reported: 2 own, 0 newer, 0 older, 0 none, 0 invalid, 0 unreadable; "
      "0 skipped sidecars\n";
  for (FileLimit files : {FileLimit{}, FileLimit{64, 64}}) {
    SCOPED_TRACE(files.hard);
    Report r = RunReport({"deep"}, false, apps, tmp.path(), false, files);
    EXPECT_EQ(r.out, chain);
    EXPECT_EQ(r.status, 0);
  }

  // Every level holds a descriptor while its folder is walked.
  const std::string comb = tmp / "comb";
  MakeComb(comb, 200);
  Report r = RunReport({"comb"}, false, apps, tmp.path(), false, {64, 64});
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_GE(lines.size(), 5u) << r.out;
  // The folder past the limit, then the documents above it, from the
  // deepest up, and the sums.
  const std::string& past = lines[1];
  const std::string tail =
      ": could not be read: could not open folder: too many open files";
  ASSERT_GT(past.size(), tail.size());
  EXPECT_EQ(past.rfind("unreadable: comb/d/d/", 0), 0u) << past;
  EXPECT_EQ(past.substr(past.size() - tail.size()), tail) << past;
  std::string folder =
      past.substr(std::strlen("unreadable: "),
                  past.size() - tail.size() - std::strlen("unreadable: "));
  std::vector<std::string> want = {lines[0], past};
  size_t reached = 0;
  while ((folder = folder.substr(0, folder.rfind('/'))) != "comb") {
    want.push_back("own: " + folder + "/z.indd" + own);
    ++reached;
  }
  want.push_back("saved by 2024: " + std::to_string(reached));
  want.push_back("opens in 2024: " + std::to_string(reached));
  want.push_back(std::to_string(reached + 1) +
                 " reported: " + std::to_string(reached) +
                 " own, 0 newer, 0 older, 0 none, 0 invalid, 1 unreadable; 0 "
                 "skipped sidecars");
  EXPECT_EQ(lines, want);
  EXPECT_EQ(r.status, 1);

  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max < 512) {
    GTEST_SKIP() << "the hard limit of open files is " << limit.rlim_max;
  }
  r = RunReport({"comb"}, false, apps, tmp.path(), false,
                {64, std::min<rlim_t>(limit.rlim_max, 4096)});
  lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 1 + 200 + 3u) << r.out;
  EXPECT_EQ(lines.back(),
            "200 reported: 200 own, 0 newer, 0 older, 0 none, 0 invalid, 0 "
            "unreadable; 0 skipped sidecars");
  EXPECT_EQ(r.status, 0);
}

// A chain of folders, all named alike, made and removed through
// descriptors: its paths are far longer than the system takes.
class Chain {
 public:
  // `depth` folders named `name` below the folder `root`, the last holding
  // the document `document` as "bottom.indd".
  Chain(const std::string& root, std::string name, int depth,
        const std::string& document)
      : root_(root), name_(std::move(name)) {
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i) {
      const int next =
          mkdirat(fd, name_.c_str(), 0755) == 0
              ? openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
              : -1;
      close(fd);
      fd = next;
    }
    made_ = fd >= 0;
    if (!made_) return;
    const int doc =
        openat(fd, "bottom.indd", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    made_ = doc >= 0 && write(doc, document.data(), document.size()) ==
                            static_cast<ssize_t>(document.size());
    if (doc >= 0) close(doc);
    close(fd);
  }

  // From the top down: the folder below the top one moves up beside it,
  // and the top one, then empty, goes.
  ~Chain() {
    const int rootFd = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string top = name_;
    for (bool more = true; more && rootFd >= 0;) {
      const int fd = openat(rootFd, top.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) break;
      unlinkat(fd, "bottom.indd", 0);
      const std::string next = top == "a" ? "b" : "a";
      more = renameat(fd, name_.c_str(), rootFd, next.c_str()) == 0;
      close(fd);
      unlinkat(rootFd, top.c_str(), AT_REMOVEDIR);
      top = next;
    }
    if (rootFd >= 0) close(rootFd);
  }

  bool made() const { return made_; }

 private:
  std::string root_, name_;
  bool made_ = false;
};

// A chain of 3,000 folders with names of 255 bytes, which anyone may leave
// in a folder others report on: the document at its bottom is reported,
// and the report holds one path, not one for each level (which took
// 1.15 GB of memory and minutes). The bound only catches that.
TEST(WhichTest, AChainOfLongNames) {
  test::TempDir tmp;
  const std::string apps = tmp / "Applications";
  Install(apps, {"2024"});
  test::MakeDirs(tmp / "chain");
  const std::string name(255, 'n');
  constexpr int kDepth = 3000;
  Chain chain(tmp / "chain", name, kDepth, test::Document(19));
  ASSERT_TRUE(chain.made());
  std::string bottom = "chain";
  for (int i = 0; i < kDepth; ++i) bottom += "/" + name;
  bottom += "/bottom.indd";

  constexpr long kBoundKiB = 256 * 1024;
  Report r = RunReport({"chain"}, false, apps, tmp.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.grownKiB, kBoundKiB);
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "own: " + bottom +
                          ": saved by 2024 (Major: 19); opens in " +
                          App(apps, "2024") + ": its own release");

  r = RunReport({"chain"}, true, apps, tmp.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.grownKiB, kBoundKiB);
  Json got = Json::parse(r.out, nullptr, false);
  ASSERT_TRUE(got.is_object());
  ASSERT_EQ(got["documents"].size(), 1u);
  EXPECT_EQ(got["documents"][0]["path"], bottom);
}

// What the walk met, one line each, as the kinds and reasons it gave.
std::string Walked(const std::vector<std::string>& paths) {
  static constexpr const char* kMet[] = {"file",
                                         "sidecar",
                                         "cannot open file",
                                         "not a regular file",
                                         "cannot open folder",
                                         "cannot read folder"};
  std::string out;
  FindDocuments(paths, [&](const FoundDocument& found) {
    out += found.path;
    out += ": ";
    out += kMet[static_cast<size_t>(found.met)];
    if (found.errnum != 0) {
      out += ' ';
      out += SysReason(found.errnum);
    }
    out += found.named ? ", named\n" : "\n";
  });
  return out;
}

// What the walk meets it gives as a kind and the system's errno, each
// thing once, however often and under whatever names it is met.
TEST(FindDocumentsTest, MeetsEachThingOnce) {
  test::TempDir tmp;
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  const std::string job = tmp / "job";
  test::MakeDirs(job + "/__MACOSX");
  test::MakeDirs(job + "/d-locked");
  test::MakeDirs(job + "/z");
  test::MakeDirs(tmp / "locked");
  test::WriteFile(job + "/a.indd", test::Document(19));
  ASSERT_EQ(mkfifo((job + "/b.indd").c_str(), 0644), 0);
  test::WriteFile(job + "/c-locked.indd", test::Document(19), 0);
  ASSERT_EQ(chmod((job + "/d-locked").c_str(), 0), 0);
  ASSERT_EQ(link((job + "/a.indd").c_str(), (job + "/e-hard.indd").c_str()), 0);
  test::WriteFile(job + "/._f.indd", AppleDouble());
  test::WriteFile(job + "/._g.indd", test::Document(19));
  test::WriteFile(job + "/__MACOSX/._a.indd", AppleDouble());
  test::WriteFile(job + "/z/x.indd", test::Document(19));
  ASSERT_EQ(chmod((tmp / "locked").c_str(), 0), 0);
  ASSERT_EQ(symlink("job", (tmp / "job-link").c_str()), 0);
  // Root acts as nobody; anyone else is kept out by the modes already.
  if (geteuid() == 0) {
    SKIP_UNLESS_CAN_ACT_AS(kNobody, tmp.path());
  }

  Report r = RunChild(
      [] {
        const std::string walked =
            Walked({"job", "job/z", "job/._f.indd", "missing.indd", "locked",
                    "job/a.indd/x", "job", "job-link", "job/e-hard.indd"});
        std::fwrite(walked.data(), 1, walked.size(), stdout);
        return 0;
      },
      tmp.path(), true);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "job/._f.indd: sidecar\n"
            "job/._g.indd: file\n"
            "job/__MACOSX: sidecar\n"
            "job/a.indd: file\n"
            "job/b.indd: not a regular file\n"
            "job/c-locked.indd: cannot open file permission denied\n"
            "job/d-locked: cannot open folder permission denied\n"
            "job/z/x.indd: file\n"
            "job/._f.indd: file, named\n"
            "missing.indd: cannot open file no such file or directory, named\n"
            "locked: cannot open folder permission denied, named\n"
            "job/a.indd/x: cannot open file not a directory, named\n");
}

// A folder mounted below itself is the same folder met again: not walked a
// second time.
TEST(FindDocumentsTest, AFolderMountedBelowItself) {
#if !defined(__linux__)
  GTEST_SKIP() << "no mount namespace of a process's own here";
#else
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a file system";
  test::TempDir tmp;
  test::MakeDirs(tmp / "job/inner");
  test::WriteFile(tmp / "job/a.indd", test::Document(19));
  const std::string job = tmp / "job";
  constexpr int kNoMount = 77;
  Report r = RunChild(
      [&] {
        // In a mount namespace of the child's own, which goes with it.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(job.c_str(), (job + "/inner").c_str(), nullptr, MS_BIND,
                  nullptr) != 0) {
          return kNoMount;
        }
        const std::string walked = Walked({"job"});
        std::fwrite(walked.data(), 1, walked.size(), stdout);
        return 0;
      },
      tmp.path());
  if (r.status == kNoMount) GTEST_SKIP() << "no mount namespace of our own";
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "job/a.indd: file\n");
#endif
}

// The report leaves the access times of what it reads as they were, where
// the system lets it: on Linux, for what the user owns.
TEST(WhichTest, LeavesAccessTimesAlone) {
#if !defined(O_NOATIME)
  GTEST_SKIP() << "this system cannot read without setting access times";
#else
  test::TempDir tmp;
  const std::string apps = tmp / "Applications";
  Install(apps, {"2024"});
  test::MakeDirs(tmp / "job/sub");
  test::MakeDirs(tmp / "control");
  test::WriteFile(tmp / "job/sub/a.indd", test::Document(19));
  test::WriteFile(tmp / "control/a.indd", test::Document(19));
  const std::string read[] = {tmp / "job/sub/a.indd", tmp / "job/sub",
                              tmp / "job", tmp / "control/a.indd",
                              tmp / "control"};
  // Long ago, and before their last change: any read sets it anew, even
  // under relatime.
  const struct timespec times[2] = {{978307200, 0}, {0, UTIME_OMIT}};
  for (const std::string& path : read) {
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  }
  auto accessed = [](const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_atim.tv_sec : -1;
  };
  // What an ordinary read does here.
  ASSERT_EQ(test::ReadFile(tmp / "control/a.indd"), test::Document(19));
  test::RunResult listed = test::Run({"/bin/ls", tmp / "control"});
  ASSERT_EQ(listed.status, 0);
  if (accessed(tmp / "control/a.indd") == times[0].tv_sec ||
      accessed(tmp / "control") == times[0].tv_sec) {
    GTEST_SKIP() << "this file system keeps no access times";
  }
  for (bool json : {false, true}) {
    Report r = RunReport({"job"}, json, apps, tmp.path());
    EXPECT_EQ(r.status, 0) << r.err;
    for (const std::string& path : {read[0], read[1], read[2]}) {
      EXPECT_EQ(accessed(path), times[0].tv_sec) << path;
    }
  }
#endif
}

// What the walk takes, where it goes no further, and what it passes over.
TEST(WhichTest, DocumentAndBundleNames) {
  struct Case {
    const char* name;
    bool document;
    bool bundle;
    bool sidecar;
  } cases[] = {
      {"a.indd", true, false, false},      {"a.INDD", true, false, false},
      {"a.InDt", true, false, false},      {".indd", true, false, false},
      {"a.indd.txt", false, false, false}, {"indd", false, false, false},
      {"a.idml", false, false, false},     {"a.indb", false, false, false},
      {"Tool.app", false, true, false},    {"Tool.APP", false, true, false},
      {"x.bundle", false, true, false},    {"x.framework", false, true, false},
      {"x.plugin", false, true, false},    {"app", false, false, false},
      {"Contents", false, false, false},   {"x.apps", false, false, false},
      {"._a.indd", true, false, true},     {"._", false, false, true},
      {"._.indd", true, false, true},      {"_.a.indd", true, false, false},
      {"a._b.indd", true, false, false},   {".a.indd", true, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDocumentName(c.name), c.document) << c.name;
    EXPECT_EQ(IsBundleName(c.name), c.bundle) << c.name;
    EXPECT_EQ(IsSidecarName(c.name), c.sidecar) << c.name;
  }
}

}  // namespace
}  // namespace fsw
