#include "register_mac.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "os/exe_path.h"
#include "util/files.h"
#include "util/folders.h"
#include "util/home.h"
#include "util/output.h"
#include "util/path.h"

namespace fsw {

namespace {

constexpr char kBundleName[] = "folioswitch.app";
constexpr char kExeName[] = "folioswitch";
constexpr char kIconFile[] = "fswitch.icns";

// $HOME, when it is set and not empty, taken as it is. The one place that
// reads $HOME alone, as the manual documents for -register: without it the
// Desktop is no candidate, rather than one the password database names,
// which under sudo is the account switched to, not the user who asked.
std::optional<std::string> HomeDirectory() {
  std::string home;
  if (HomeFolder(HomeSource::kEnvironmentOnly, &home)) return std::nullopt;
  return home;
}

// A place where the bundle may go: the path `path`, walked from the folder
// open as `start` that `startPath` names.
struct Candidate {
  int start;
  std::string startPath;
  std::string path;
};

// Opens the bundle at the candidate, making it with its missing parents
// (mode 0755 less the umask) where need be. Links on the way, the bundle's
// own included, are followed only as the trust rule allows, and folders are
// made only inside the running user's own (util/folders.h): run as root with
// another user's $HOME (which sudo can leave), root's folders would be left
// where that user cannot remove them. A candidate that fails so fails as a
// folder that cannot be written does. When something stands at the
// bundle's name that is no folder that can be opened, `*taken` is set: the
// candidate is taken, and fails.
Error OpenCandidate(const Candidate& candidate, UniqueFd* bundle, bool* taken) {
  Walked walked;
  if (Error err = WalkDown(candidate.start, candidate.startPath, candidate.path,
                           &walked)) {
    *taken = walked.blockedAtEnd;
    return err;
  }
  return OpenOrMakeFolders(walked.folder.get(), walked.folderPath,
                           walked.missing, 0755, Owner::kAnyone, bundle);
}

// Puts a copy of the executable `src` into the folder open as `macosDir`
// without ever leaving the old one half-written: the copy goes to a new file
// beside it, is flushed and made executable, and then takes the final name
// in one rename. This also keeps the program whole when it is itself the
// file being replaced.
Error ReplaceExecutable(const std::string& src, int macosDir,
                        const std::string& macosPath) {
  const char* context = "failed to copy executable into app bundle";
  UniqueFd in(open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return Error::Wrap(context, Error::Sys("open", src, errno));
  FileReplacement replacement;
  if (Error err = replacement.BeginAt(macosDir, macosPath, kExeName, 0755)) {
    return Error::Wrap(context, err);
  }
  if (Error err =
          CopyAll(in.get(), src, replacement.fd(), replacement.tempPath())) {
    return Error::Wrap(context, err);
  }
  if (Error err = replacement.Sync()) return Error::Wrap(context, err);
  if (Error err = replacement.SetMode(0755)) {
    return Error::Wrap("failed to set executable permissions", err);
  }
  if (Error err = replacement.Commit()) return Error::Wrap(context, err);
  return Error();
}

// Replaces the file `name` in the folder open as `dir` with one holding
// `data`: a link there is replaced, not followed; the mode of a regular
// file there is kept, a new file gets `mode` less the umask.
Error WriteWholeFile(int dir, const std::string& dirPath, const char* name,
                     Bytes data, mode_t mode) {
  return ReplaceFileContentAt(dir, dirPath, name, data.data(), data.size(),
                              mode);
}

Error WriteWholeFile(int dir, const std::string& dirPath, const char* name,
                     const std::string& text, mode_t mode) {
  return WriteWholeFile(
      dir, dirPath, name,
      Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()), mode);
}

// Whether the shell still gives `c` a meaning between double quotes (in an
// interactive shell "!" starts a history expansion).
bool SpecialInDoubleQuotes(char c) {
  return c == '"' || c == '$' || c == '`' || c == '\\' || c == '!';
}

// `path` as a shell word for the instructions: between double quotes when
// that keeps it literal, else between single quotes.
std::string ShellWord(const std::string& path) {
  bool special = false;
  for (char c : path) special |= SpecialInDoubleQuotes(c);
  if (!special) return "\"" + path + "\"";
  std::string word = "'";
  for (char c : path) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  word += '\'';
  return word;
}

std::string Instructions(const std::string& installDir) {
  const std::string word = ShellWord(installDir);
  std::string text;
  text += "Successfully created app bundle at: " + installDir + "\n\n";
  text += "Next steps to install and set as default:\n";
  text += "  1. Move the app to your preferred location (optional):\n";
  text += "     - To move to Applications, use Finder or run:\n";
  text += "       sudo mv " + word + " /Applications/\n";
  text +=
      "  2. If you keep it on Desktop or another folder, ensure it has "
      "execute permissions (done automatically).\n";
  text += "  3. To make this the default app for .indd files:\n";
  text +=
      "     - Right-click any .indd file -> Get Info -> Open with -> Select "
      "'Folioswitch' -> Change All...\n";
  text +=
      "  4. If macOS blocks opening the app because it's "
      "unsigned/unidentified:\n";
  text +=
      "     - Right-click the app and choose 'Open' and then confirm 'Open' "
      "in the dialog to bypass Gatekeeper.\n";
  text += "     - Or in Terminal, remove the quarantine attribute:\n";
  text += "       xattr -d com.apple.quarantine " + word + "\n";
  text +=
      "  5. If you moved the app and encounter permission issues, use 'sudo' "
      "to move it, then run:\n";
  text +=
      "       chmod -R 755 /Applications/folioswitch.app/Contents/MacOS/"
      "folioswitch\n";
  text +=
      "  6. To unregister later, remove the bundle from where it was "
      "installed.\n";
  text += "\n";
  return text;
}

// `value` with XML's reserved characters written as entities.
std::string EscapeXml(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

Error RegisterHandler(const BundleAssets& assets) {
  std::string exePath;
  if (Error err = ExecutablePath(&exePath)) {
    return Error::Wrap("could not find own executable path", err);
  }
  if (char* resolved = realpath(exePath.c_str(), nullptr)) {
    exePath = resolved;
    free(resolved);
  }

  std::string cwd;
  if (WorkingDirectory(&cwd)) cwd.clear();

  // The working directory is walked from itself, not from its name: no
  // link on the way to it is followed again.
  std::vector<Candidate> candidates = {{AT_FDCWD, cwd, kBundleName}};
  if (std::optional<std::string> home = HomeDirectory()) {
    candidates.push_back(
        {AT_FDCWD, "", JoinPath(JoinPath(*home, "Desktop"), kBundleName)});
  }

  std::string installDir;
  UniqueFd bundleFd;
  Error lastErr;
  for (const Candidate& candidate : candidates) {
    bool taken = false;
    Error err = OpenCandidate(candidate, &bundleFd, &taken);
    if (taken) return Error::Wrap("failed to create MacOS dir", err);
    if (err) {
      lastErr = err;
      continue;
    }
    installDir = JoinPath(candidate.startPath, candidate.path);
    break;
  }
  if (installDir.empty()) {
    return Error::Format("could not create app bundle in candidate locations",
                         lastErr);
  }

  // From here on every folder and file is reached through the descriptor of
  // the folder above it, with no link followed: a link planted at an inner
  // folder, or swapped in during the run, cannot send a write elsewhere.
  const std::string contents = JoinPath(installDir, "Contents");
  const std::string macosDir = JoinPath(contents, "MacOS");
  const std::string resourcesDir = JoinPath(contents, "Resources");
  UniqueFd contentsFd, macosFd, resourcesFd;
  if (Error err = OpenOrMakeFolders(bundleFd.get(), installDir, {"Contents"},
                                    0755, Owner::kAnyone, &contentsFd)) {
    return Error::Wrap("failed to create MacOS dir", err);
  }
  if (Error err = OpenOrMakeFolders(contentsFd.get(), contents, {"MacOS"}, 0755,
                                    Owner::kAnyone, &macosFd)) {
    return Error::Wrap("failed to create MacOS dir", err);
  }
  if (Error err = OpenOrMakeFolders(contentsFd.get(), contents, {"Resources"},
                                    0755, Owner::kAnyone, &resourcesFd)) {
    return Error::Wrap("failed to create Resources dir", err);
  }

  if (Error err = ReplaceExecutable(ExecutableToOpen(exePath), macosFd.get(),
                                    macosDir)) {
    return err;
  }

  const std::string iconDst = JoinPath(resourcesDir, kIconFile);
  if (!assets.icon.empty()) {
    if (Error err = WriteWholeFile(resourcesFd.get(), resourcesDir, kIconFile,
                                   assets.icon, 0644)) {
      Print("warning: could not write embedded icon to " + iconDst + ": " +
            err.message() + "\n");
    }
  } else {
    Print("warning: no embedded icon data available\n");
  }

  BundleVersions versions = ChooseBundleVersions(assets.versionInfo);
  if (Error err = WriteWholeFile(
          contentsFd.get(), contents, "Info.plist",
          buildInfoPlist(kExeName, versions.shortVer, versions.buildVer),
          0644)) {
    return Error::Wrap("failed to write Info.plist", err);
  }

  PrintLines(Instructions(installDir));
  return Error();
}

Error UnregisterHandler() {
  Print("To unregister, simply remove the installed \"folioswitch.app\"\n");
  return Error();
}

Error copyFile(const std::string& srcPath, const std::string& dst) {
  std::string src = srcPath;
  if (src.starts_with("~")) {
    if (std::optional<std::string> home = HomeDirectory()) {
      std::string rest = src.starts_with("~/") ? src.substr(2) : src;
      src = JoinPath(*home, rest);
    }
  }

  UniqueFd in(open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return Error::Sys("open", src, errno);

  UniqueFd folder;
  if (Error err = MakeFolders(DirPath(dst), 0755, &folder)) return err;
  // Closed before the source on every way out.
  UniqueFd out(openat(folder.get(), BasePath(dst).c_str(),
                      O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out.valid()) return Error::Sys("open", dst, errno);
  if (Error err = CopyAll(in.get(), src, out.get(), dst)) return err;
  if (fsync(out.get()) != 0) return Error::Sys("sync", dst, errno);
  return Error();
}

BundleVersions ChooseBundleVersions(Bytes versionInfo) {
  const BundleVersions defaults;
  if (versionInfo.empty()) return defaults;

  const nlohmann::json record = nlohmann::json::parse(
      versionInfo.data(), versionInfo.data() + versionInfo.size(),
      /*cb=*/nullptr, /*allow_exceptions=*/false);
  if (record.is_discarded() || !record.is_object()) return defaults;

  // Each of the three members is a string, null or absent; null and absent
  // both read as empty.
  std::string version, fileVersion, productVersion;
  const std::pair<const char*, std::string*> members[] = {
      {"Version", &version},
      {"FileVersion", &fileVersion},
      {"ProductVersion", &productVersion},
  };
  for (const auto& [name, value] : members) {
    auto it = record.find(name);
    if (it == record.end() || it->is_null()) continue;
    if (!it->is_string()) return defaults;
    *value = it->get_ref<const std::string&>();
  }

  BundleVersions chosen;
  if (!version.empty()) chosen.shortVer = version;
  for (const std::string* candidate :
       {&productVersion, &fileVersion, &version}) {
    if (!candidate->empty()) {
      chosen.buildVer = *candidate;
      break;
    }
  }
  return chosen;
}

std::string buildInfoPlist(const std::string& exeName,
                           const std::string& shortVer,
                           const std::string& buildVer) {
  std::string text;
  text +=
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "\t<key>CFBundleName</key>\n"
      "\t<string>Folioswitch</string>\n"
      "\t<key>CFBundleDisplayName</key>\n"
      "\t<string>Folioswitch</string>\n"
      "\t<key>CFBundleIdentifier</key>\n"
      "\t<string>org.folioswitch.folioswitch</string>\n"
      "\t<key>CFBundleShortVersionString</key>\n"
      "\t<string>";
  text += EscapeXml(shortVer);
  text +=
      "</string>\n"
      "\t<key>CFBundleVersion</key>\n"
      "\t<string>";
  text += EscapeXml(buildVer);
  text +=
      "</string>\n"
      "\t<key>CFBundleExecutable</key>\n"
      "\t<string>";
  text += EscapeXml(exeName);
  text +=
      "</string>\n"
      "\t<key>CFBundlePackageType</key>\n"
      "\t<string>APPL</string>\n"
      "\t<key>CFBundleIconFile</key>\n"
      "\t<string>fswitch</string>\n"
      "\t<key>CFBundleDocumentTypes</key>\n"
      "\t<array>\n"
      "\t\t<dict>\n"
      "\t\t\t<key>CFBundleTypeName</key>\n"
      "\t\t\t<string>InDesign Document</string>\n"
      "\t\t\t<key>CFBundleTypeExtensions</key>\n"
      "\t\t\t<array>\n"
      "\t\t\t\t<string>indd</string>\n"
      "\t\t\t</array>\n"
      "\t\t\t<key>LSItemContentTypes</key>\n"
      "\t\t\t<array>\n"
      "\t\t\t\t<string>com.adobe.indesign.indd</string>\n"
      "\t\t\t\t<string>com.adobe.indesign-document</string>\n"
      "\t\t\t</array>\n"
      "\t\t\t<key>CFBundleTypeRole</key>\n"
      "\t\t\t<string>Editor</string>\n"
      "\t\t</dict>\n"
      "\t\t<dict>\n"
      "\t\t\t<key>CFBundleTypeName</key>\n"
      "\t\t\t<string>InDesign Template</string>\n"
      "\t\t\t<key>CFBundleTypeExtensions</key>\n"
      "\t\t\t<array>\n"
      "\t\t\t\t<string>indt</string>\n"
      "\t\t\t</array>\n"
      "\t\t\t<key>LSItemContentTypes</key>\n"
      "\t\t\t<array>\n"
      "\t\t\t\t<string>com.adobe.indesign-template</string>\n"
      "\t\t\t</array>\n"
      "\t\t\t<key>CFBundleTypeRole</key>\n"
      "\t\t\t<string>Editor</string>\n"
      "\t\t</dict>\n"
      "\t</array>\n"
      "</dict>\n"
      "</plist>";
  return text;
}

}  // namespace fsw
