#include "find_app_darwin.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "util/entry_type.h"
#include "util/unique_dir.h"
#include "versions.h"

namespace fsw {

namespace {

constexpr std::string_view kPrefix = "Adobe InDesign ";

struct DirEntry {
  std::string name;
  bool isDir = false;  // by the entry's own type: a link is never a folder
};

// Whether the C string `name` begins with `prefix`. Most names differ in
// their first byte, so this reads no further than that, where measuring the
// name first would read all of it.
bool StartsWith(const char* name, std::string_view prefix) {
  for (char c : prefix) {
    if (*name++ != c) return false;  // a shorter name stops at its end
  }
  return true;
}

// The entries of `dir` whose names begin with `prefix`, sorted by name byte
// for byte. A listing that fails anywhere fails whole. Other names are
// passed over before anything is kept of them: a large folder costs little
// more than reading it.
Error ListDir(const std::string& dir, std::string_view prefix,
              std::vector<DirEntry>* entries) {
  // Close-on-exec, like every file of ours.
  UniqueDir d(opendir(dir.c_str()));
  if (!d) return Error::Sys("open", dir, errno);

  Error err;
  for (;;) {
    errno = 0;
    dirent* e = readdir(d.get());
    if (e == nullptr) {
      if (errno != 0) err = Error::Sys("readdirent", dir, errno);
      break;
    }
    if (!StartsWith(e->d_name, prefix)) continue;

    EntryType type;
    err =
        EntryTypeOf(dirfd(d.get()), dir, e->d_name, e->d_type, fstatat, &type);
    if (err) break;
    if (type == EntryType::kGone) continue;
    entries->push_back(
        DirEntry{std::string(e->d_name), type == EntryType::kFolder});
  }
  if (err) {
    entries->clear();
    return err;
  }

  // std::string compares its characters as unsigned bytes.
  std::sort(
      entries->begin(), entries->end(),
      [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return Error();
}

// ASCII letters lower-cased; every other byte, UTF-8 included, unchanged.
// Enough for the ignore words, which are plain ASCII.
std::string LowerAscii(std::string_view s) {
  std::string lower(s);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The ignore word `dirName` holds, or ignoreKeywords.size() for none.
size_t IgnoreKeyword(std::string_view dirName) {
  std::string lowerName = LowerAscii(dirName);
  for (size_t i = 0; i < ignoreKeywords.size(); ++i) {
    if (lowerName.find(ignoreKeywords[i]) != std::string::npos) return i;
  }
  return ignoreKeywords.size();
}

}  // namespace

Error findAllInstalledVersions(InstalledVersions* found,
                               const std::string& applicationsDir,
                               std::vector<PassedOver>* passedOver) {
  found->clear();
  if (passedOver != nullptr) passedOver->clear();
  std::vector<DirEntry> entries;
  if (Error err = ListDir(applicationsDir, kPrefix, &entries)) {
    return Error::Wrap("could not read " + applicationsDir, err);
  }

  InstalledVersions result;
  for (const DirEntry& entry : entries) {
    const std::string& dirName = entry.name;
    auto passOver = [&](PassedOver::Why why, size_t word = 0) {
      if (passedOver != nullptr) passedOver->push_back({dirName, why, word});
    };
    // The listing holds only names with the prefix. A link to a folder is
    // not a folder here.
    if (!entry.isDir) {
      passOver(PassedOver::Why::kNotAFolder);
      continue;
    }
    if (size_t word = IgnoreKeyword(dirName); word < ignoreKeywords.size()) {
      passOver(PassedOver::Why::kIgnoreWord, word);
      continue;
    }

    uint32_t major;
    std::string_view versionName =
        std::string_view(dirName).substr(kPrefix.size());
    if (!MajorVersion(versionName, &major)) {
      passOver(PassedOver::Why::kUnknownRelease);
      continue;
    }

    // "<applications>/<folder>/<folder>.app", made in one piece.
    std::string appPath;
    appPath.reserve(applicationsDir.size() + 2 * dirName.size() + 6);
    appPath.append(applicationsDir).append("/").append(dirName);
    appPath.append("/").append(dirName).append(".app");
    struct stat st;
    if (stat(appPath.c_str(), &st) != 0) {
      passOver(PassedOver::Why::kNoApplication);
      continue;
    }

    result[major] = std::move(appPath);
  }
  *found = std::move(result);
  return Error();
}

}  // namespace fsw
