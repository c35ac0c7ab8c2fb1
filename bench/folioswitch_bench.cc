// In-process benchmarks of the steps of the document road and of the
// property list that -register writes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "applications.h"
#include "find_app_darwin.h"
#include "open_document.h"
#include "parse_file.h"
#include "assets.h"
#include "register_mac.h"

namespace fsw::bench {
namespace {

// A fresh folder under $TMPDIR (or /tmp), removed with all it holds.
class ScratchDir {
 public:
  ScratchDir() {
    const char* tmp = getenv("TMPDIR");
    std::string templ =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/folioswitch_bench.XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    path_ = templ;
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Open, read 37 bytes, close: what the road does once per run.
void BM_HeaderRead(benchmark::State& state) {
  ScratchDir dir;
  std::string doc = dir.path() + "/document.indd";
  std::ofstream(doc, std::ios::binary)
      << DocumentHeader() << std::string(4096, 'x');
  for (auto _ : state) {
    uint32_t major;
    Error err = getInDesignVersion(doc, &major);
    if (err || major != 19) state.SkipWithError("header not read");
    benchmark::DoNotOptimize(major);
  }
}
BENCHMARK(BM_HeaderRead);

// The header's bytes alone, without the file.
void BM_ParseHeader(benchmark::State& state) {
  std::string bytes = DocumentHeader();
  std::array<uint8_t, headerSize> header;
  std::copy(bytes.begin(), bytes.end(), header.begin());
  for (auto _ : state) {
    benchmark::DoNotOptimize(header);
    uint32_t major;
    benchmark::DoNotOptimize(ParseHeader(header, &major));
    benchmark::DoNotOptimize(major);
  }
}
BENCHMARK(BM_ParseHeader);

// One listing of an applications folder of state.range(0) entries.
void BM_Discovery(benchmark::State& state) {
  ScratchDir dir;
  std::string apps = dir.path() + "/Applications";
  if (!MakeApplications(apps, static_cast<int>(state.range(0)))) {
    state.SkipWithError("cannot make the applications folder");
    return;
  }
  for (auto _ : state) {
    InstalledVersions found;
    Error err = findAllInstalledVersions(&found, apps);
    if (err || found.size() != 3) state.SkipWithError("releases not found");
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Discovery)->Arg(300)->Arg(3000);

// The choice among state.range(0) installed releases, for every document
// version from below the oldest to above the newest.
void BM_Choice(benchmark::State& state) {
  InstalledVersions installed;
  for (uint32_t major = 3; installed.size() < static_cast<size_t>(state.range(0));
       major += 1) {
    installed[major] = "/Applications/Adobe InDesign/Adobe InDesign.app";
  }
  uint32_t fileMajor = 0;
  for (auto _ : state) {
    Choice chosen = selectVersionToLaunch(fileMajor, installed);
    benchmark::DoNotOptimize(chosen);
    fileMajor = (fileMajor + 1) % 26;
  }
}
BENCHMARK(BM_Choice)->Arg(3)->Arg(21);

// The version strings from the embedded record.
void BM_VersionChoice(benchmark::State& state) {
  for (auto _ : state) {
    BundleVersions versions = ChooseBundleVersions(versionInfoData);
    benchmark::DoNotOptimize(versions);
  }
}
BENCHMARK(BM_VersionChoice);

// The whole text of Info.plist.
void BM_PropertyList(benchmark::State& state) {
  for (auto _ : state) {
    std::string plist = buildInfoPlist("folioswitch", "0.1.5", "0.1.5.0");
    benchmark::DoNotOptimize(plist);
  }
}
BENCHMARK(BM_PropertyList);

}  // namespace
}  // namespace fsw::bench

BENCHMARK_MAIN();
