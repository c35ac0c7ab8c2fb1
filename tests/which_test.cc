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

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "as_user.h"
#include "find_documents.h"
#include "test_util.h"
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
};

std::string App(const std::string& apps, const std::string& release) {
  return apps + "/Adobe InDesign " + release + "/Adobe InDesign " + release +
         ".app";
}

void Install(const std::string& apps,
             const std::vector<std::string>& releases) {
  test::MakeDirs(apps);
  for (const std::string& r : releases) test::MakeDirs(App(apps, r));
}

// Runs the report in a child process, in `cwd`, with standard output and
// error captured. With `unprivileged`, a child of root's acts as nobody
// first, so that modes keep it out as they keep out a user; an ordinary
// user is kept out by them already.
// With `maxFiles`, the child may hold no more descriptors than that.
Report RunReport(const std::vector<std::string>& paths, bool json,
                 const std::string& apps, const std::string& cwd,
                 bool unprivileged = false, rlim_t maxFiles = 0) {
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (dup2(fileno(out), 1) < 0 || dup2(fileno(err), 2) < 0 ||
        chdir(cwd.c_str()) != 0) {
      _exit(126);
    }
    if (unprivileged && geteuid() == 0 && !test::BecomeUser(kNobody)) {
      _exit(kCannotDrop);
    }
    if (maxFiles != 0) {
      struct rlimit limit = {maxFiles, maxFiles};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
    }
    _exit(FinishOutput(ReportWhich(paths, json, apps)));
  }
  Report r;
  int wstatus = 0;
  EXPECT_EQ(waitpid(pid, &wstatus, 0), pid);
  r.status =
      WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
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
};

Json Saved(uint32_t major, const std::string& release) {
  return {{"major", major}, {"release", release}};
}

TEST(WhichTest, ReportsEveryKindOfAHostileTree) {
  test::TempDir tmp;
  // Nobody must get into the tree to be kept out of two places in it.
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  const std::string apps = tmp / "Applications";
  Install(apps, {"2023", "2025"});

  const std::string job = tmp / "job";
  test::MakeDirs(job + "/sub/deeper");
  test::MakeDirs(job + "/Layout.app/Contents");
  test::MakeDirs(job + "/zz-folder.indd");
  test::MakeDirs(job + "/n-locked");
  test::MakeDirs(tmp / "outside");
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
  test::WriteFile(job + "/k-bad\xff.indd", test::Document(18));
  ASSERT_EQ(symlink("a-own.indd", (job + "/l-link.indd").c_str()), 0);
  ASSERT_EQ(symlink("l-loop.indd", (job + "/l-loop.indd").c_str()), 0);
  ASSERT_EQ(symlink(".", (job + "/loop").c_str()), 0);
  ASSERT_EQ(symlink("../outside", (job + "/m-outside").c_str()), 0);
  test::WriteFile(job + "/n-locked/x.indd", test::Document(18));
  ASSERT_EQ(chmod((job + "/n-locked").c_str(), 0), 0);
  test::WriteFile(job + "/notes.txt", test::Document(18));
  test::WriteFile(job + "/Layout.app/Contents/inside.indd", test::Document(18));
  test::WriteFile(job + "/sub/deeper/z.indd", test::Document(8));
  test::WriteFile(job + "/zz-folder.indd/y.indd", test::Document(18));
  test::WriteFile(tmp / "outside/readme.txt", test::Document(19));
  test::WriteFile(tmp / "outside/w.indd", test::Document(18));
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
      {"job/D-template.INDT", "own", 20, "2025", "",
       "own: job/D-template.INDT: saved by 2025 (Major: 20)" + in2025 + own},
      {"job/a-own.indd", "own", 18, "2023", "",
       "own: job/a-own.indd: " + by2023 + in2023 + own},
      {"job/b-newer.indd", "newer", 19, "2025", "",
       "newer: job/b-newer.indd: saved by 2024 (Major: 19)" + in2025 + newer},
      {"job/c-older.indt", "older", 21, "2025", "",
       "older: job/c-older.indt: saved by 2026 (Major: 21)" + in2025 + older},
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
      // A byte that is no part of UTF-8 shows as the log shows it.
      {"job/k-bad\xff.indd", "own", 18, "2023", "",
       "own: job/k-bad\\xff.indd: " + by2023 + in2023 + own},
      {"job/n-locked", "unreadable", 0, "",
       "could not open folder: permission denied",
       "unreadable: job/n-locked: could not be read: could not open folder: "
       "permission denied"},
      {"job/sub/deeper/z.indd", "newer", 8, "2023", "",
       "newer: job/sub/deeper/z.indd: saved by CS6 (Major: 8)" + in2023 +
           newer},
      {"job/zz-folder.indd/y.indd", "own", 18, "2023", "",
       "own: job/zz-folder.indd/y.indd: " + by2023 + in2023 + own},
      // Named on the command line: read whatever its name, followed when a
      // link, reported when missing.
      {"outside/readme.txt", "newer", 19, "2025", "",
       "newer: outside/readme.txt: saved by 2024 (Major: 19)" + in2025 + newer},
      {"outside-link/w.indd", "own", 18, "2023", "",
       "own: outside-link/w.indd: " + by2023 + in2023 + own},
      {"nothing.indd", "unreadable", 0, "",
       "could not open file: no such file or directory",
       "unreadable: nothing.indd: could not be read: could not open file: no "
       "such file or directory"},
  };
  const std::vector<std::string> operands = {"job", "outside/readme.txt",
                                             "outside-link", "nothing.indd"};
  const std::string counts =
      "17 reported: 6 own, 3 newer, 1 older, 0 none, 3 invalid, 4 unreadable";

  // Root acts as nobody; anyone else is kept out by the modes already.
  if (geteuid() == 0) {
    SKIP_UNLESS_CAN_ACT_AS(kNobody, tmp.path());
  }
  Report text = RunReport(operands, false, apps, tmp.path(), true);
  EXPECT_EQ(text.err, "");
  EXPECT_EQ(text.status, 1);
  std::vector<std::string> want;
  for (const Row& row : rows)
    want.push_back(test::ReplaceAll(row.line, "%a", apps));
  want.push_back(counts);
  // A name with a line feed is one line, escaped.
  EXPECT_EQ(Lines(text.out), want);

  Report json = RunReport(operands, true, apps, tmp.path(), true);
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.status, 1);
  ASSERT_FALSE(json.out.empty());
  EXPECT_EQ(json.out.find('\n'), json.out.size() - 1) << "one line";
  // Plain ASCII with nothing a terminal acts on: every other character, the
  // line feed and the invalid byte's U+FFFD among them, as an escape.
  for (char c : std::string_view(json.out).substr(0, json.out.size() - 1)) {
    ASSERT_TRUE(c >= 0x20 && c < 0x7f)
        << "byte " << int(c) << " in " << json.out;
  }
  const Json got = Json::parse(json.out, nullptr, false);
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
    doc["saved"] = read ? Saved(row.saved, std::string(ReleaseName(row.saved)))
                        : Json(nullptr);
    if (read) {
      uint32_t major = 0;
      EXPECT_TRUE(MajorVersion(row.opens, &major));
      doc["opens"] = {{"major", major},
                      {"release", row.opens},
                      {"app", App(apps, row.opens)}};
    } else {
      doc["opens"] = nullptr;
      doc["error"] = row.error;
    }
    EXPECT_EQ(got["documents"][i], doc);
  }
  EXPECT_EQ(got["counts"], Json({{"own", 6},
                                 {"newer", 3},
                                 {"older", 1},
                                 {"none", 0},
                                 {"invalid", 3},
                                 {"unreadable", 4}}));
  // The members in the order the manual gives.
  EXPECT_EQ(json.out.rfind("{\"documents\":[{\"path\":\"job/D-template.INDT\","
                           "\"kind\":\"own\",\"saved\":{\"major\":20,"
                           "\"release\":\"2025\"},\"opens\":{\"major\":20,"
                           "\"release\":\"2025\",\"app\":",
                           0),
            0u)
      << json.out;
  EXPECT_NE(json.out.find("],\"counts\":{\"own\":6,\"newer\":3,\"older\":1,"
                          "\"none\":0,\"invalid\":3,\"unreadable\":4}}\n"),
            std::string::npos);
}

// The status says whether every document has a release that opens it; no
// release at all, or no applications folder, says so.
TEST(WhichTest, StatusAndTheApplicationsFolder) {
  struct Case {
    const char* name;
    std::vector<std::string> releases;
    bool noApplications;
    std::vector<std::pair<std::string, uint32_t>> docs;
    std::string out;
    std::string json;
    std::string err;
    int status;
  } cases[] = {
      {"all open",
       {"2024"},
       false,
       {{"a.indd", 19}, {"b.indd", 18}},
       "own: docs/a.indd: saved by 2024 (Major: 19); opens in "
       "%a/Adobe InDesign 2024/Adobe InDesign 2024.app: its own release\n"
       "newer: docs/b.indd: saved by 2023 (Major: 18); opens in "
       "%a/Adobe InDesign 2024/Adobe InDesign 2024.app: a newer release, "
       "which converts it; its own is not installed\n"
       "2 reported: 1 own, 1 newer, 0 older, 0 none, 0 invalid, 0 unreadable\n",
       "{\"documents\":[{\"path\":\"docs/a.indd\",\"kind\":\"own\",\"saved\":{"
       "\"major\":19,\"release\":\"2024\"},\"opens\":{\"major\":19,"
       "\"release\":\"2024\",\"app\":\"%a/Adobe InDesign 2024/Adobe InDesign "
       "2024.app\"}},{\"path\":\"docs/b.indd\",\"kind\":\"newer\",\"saved\":{"
       "\"major\":18,\"release\":\"2023\"},\"opens\":{\"major\":19,"
       "\"release\":\"2024\",\"app\":\"%a/Adobe InDesign 2024/Adobe InDesign "
       "2024.app\"}}],\"counts\":{\"own\":1,\"newer\":1,\"older\":0,\"none\":0,"
       "\"invalid\":0,\"unreadable\":0}}\n",
       "",
       0},
      {"no release installed",
       {},
       false,
       {{"a.indd", 19}},
       "none: docs/a.indd: saved by 2024 (Major: 19); no InDesign release is "
       "installed\n"
       "1 reported: 0 own, 0 newer, 0 older, 1 none, 0 invalid, 0 unreadable\n",
       "{\"documents\":[{\"path\":\"docs/a.indd\",\"kind\":\"none\",\"saved\":{"
       "\"major\":19,\"release\":\"2024\"},\"opens\":null}],\"counts\":{"
       "\"own\":0,\"newer\":0,\"older\":0,\"none\":1,\"invalid\":0,"
       "\"unreadable\":0}}\n",
       "",
       1},
      {"a major the table lacks",
       {"2024"},
       false,
       {{"a.indd", 30}},
       "older: docs/a.indd: saved by  (Major: 30); opens in "
       "%a/Adobe InDesign 2024/Adobe InDesign 2024.app: the newest "
       "installed, older than the document, which may refuse it\n"
       "1 reported: 0 own, 0 newer, 1 older, 0 none, 0 invalid, 0 unreadable\n",
       "{\"documents\":[{\"path\":\"docs/"
       "a.indd\",\"kind\":\"older\",\"saved\":{"
       "\"major\":30,\"release\":\"\"},\"opens\":{\"major\":19,"
       "\"release\":\"2024\",\"app\":\"%a/Adobe InDesign 2024/Adobe InDesign "
       "2024.app\"}}],\"counts\":{\"own\":0,\"newer\":0,\"older\":1,\"none\":0,"
       "\"invalid\":0,\"unreadable\":0}}\n",
       "",
       1},
      {"an empty folder",
       {"2024"},
       false,
       {},
       "0 reported: 0 own, 0 newer, 0 older, 0 none, 0 invalid, 0 unreadable\n",
       "{\"documents\":[],\"counts\":{\"own\":0,\"newer\":0,\"older\":0,"
       "\"none\":0,\"invalid\":0,\"unreadable\":0}}\n",
       "",
       0},
      {"no applications folder",
       {},
       true,
       {{"a.indd", 19}},
       "",
       "",
       "<ts> error finding installed versions: could not read %a: open %a: no "
       "such file or directory\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir tmp;
    const std::string apps = tmp / "Applications";
    if (!c.noApplications) Install(apps, c.releases);
    test::MakeDirs(tmp / "docs");
    for (const auto& [name, major] : c.docs) {
      test::WriteFile(tmp / "docs/" + name, test::Document(major));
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

// A folder of 100,000 entries, half of them documents: every document once,
// in byte order.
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
  Report r = RunReport({big}, false, apps, tmp.path());
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), kEntries / 2 + 1u);
  EXPECT_EQ(lines.back(),
            "50000 reported: 50000 own, 0 newer, 0 older, 0 none, 0 invalid, "
            "0 unreadable");
  for (int i = 0; i < kEntries / 2; ++i) {
    char want[32];
    std::snprintf(want, sizeof want, "own: %s/%06d.indd:", big.c_str(), 2 * i);
    ASSERT_EQ(lines[i].rfind(want, 0), 0u) << lines[i];
  }
}

// A deep tree is walked on the walk's own stack, one descriptor a level;
// past the limit of open files a folder is reported, and the walk goes on.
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

  Report r = RunReport({"deep"}, false, apps, tmp.path());
  EXPECT_EQ(r.out, "own: " + deep + "/bottom.indd" + own + "\nown: " + shallow +
                       "/shallow.indd" + own +
                       "\n2 reported: 2 own, 0 newer, 0 older, 0 none, 0 "
                       "invalid, 0 unreadable\n");
  EXPECT_EQ(r.status, 0);

  r = RunReport({"deep"}, false, apps, tmp.path(), false, 64);
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 3u) << r.out;
  EXPECT_EQ(lines[0].rfind("unreadable: " + shallow + "/d/", 0), 0u);
  EXPECT_NE(lines[0].find(": could not be read: could not open folder: too "
                          "many open files"),
            std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[1], "own: " + shallow + "/shallow.indd" + own);
  EXPECT_EQ(lines[2],
            "2 reported: 1 own, 0 newer, 0 older, 0 none, 0 invalid, 1 "
            "unreadable");
  EXPECT_EQ(r.status, 1);
}

// What the walk takes and where it goes no further.
TEST(WhichTest, DocumentAndBundleNames) {
  struct Case {
    const char* name;
    bool document;
    bool bundle;
  } cases[] = {
      {"a.indd", true, false},      {"a.INDD", true, false},
      {"a.InDt", true, false},      {".indd", true, false},
      {"a.indd.txt", false, false}, {"indd", false, false},
      {"a.idml", false, false},     {"a.indb", false, false},
      {"Tool.app", false, true},    {"Tool.APP", false, true},
      {"x.bundle", false, true},    {"x.framework", false, true},
      {"x.plugin", false, true},    {"app", false, false},
      {"Contents", false, false},   {"x.apps", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsDocumentName(c.name), c.document) << c.name;
    EXPECT_EQ(IsBundleName(c.name), c.bundle) << c.name;
  }
}

}  // namespace
}  // namespace fsw
