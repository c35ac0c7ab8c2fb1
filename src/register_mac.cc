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

// Puts a copy of the executable `src` into the folder `macos` without ever
// leaving the old one half-written: the copy goes to a new file beside it,
// is flushed and made executable, and then takes the final name in one
// rename. This also keeps the program whole when it is itself the file
// being replaced.
Error copyFile(const std::string& src, const Folder& macos) {
  const char* context = "failed to copy executable into app bundle";
  UniqueFd in(open(src.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return Error::Wrap(context, Error::Sys("open", src, errno));
  FileReplacement replacement;
  if (Error err = replacement.Begin(macos, kExeName, 0755)) {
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

// Replaces the file `name` in the folder `dir` with one holding `data`: a
// link there is replaced, not followed; the mode of a regular file there is
// kept, a new file gets `mode` less the umask.
Error WriteWholeFile(const Folder& dir, const char* name, Bytes data,
                     mode_t mode) {
  return ReplaceFileContent(dir, name, data.data(), data.size(), mode);
}

Error WriteWholeFile(const Folder& dir, const char* name,
                     const std::string& text, mode_t mode) {
  return WriteWholeFile(
      dir, name,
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

  // The bundle goes in the working directory, else on the Desktop, making
  // it with its missing parents (mode 0755 less the umask) where need be.
  // Links on the way, the bundle's own included, are followed only as the
  // trust rule allows, and folders are made only inside the running user's
  // own (Owner::kAnyone): run as root with another user's $HOME (which sudo
  // can leave), root's folders would be left where that user cannot remove
  // them. A candidate that fails so fails as a folder that cannot be written
  // does. The working directory is walked from itself, not from its name: no
  // link on the way to it is followed again.
  Folder working;
  Error lastErr = OpenWorkingFolder(cwd, &working);
  std::vector<std::string> candidates;
  if (!lastErr) candidates.push_back(kBundleName);
  if (std::optional<std::string> home = HomeDirectory()) {
    candidates.push_back(JoinPath(JoinPath(*home, "Desktop"), kBundleName));
  }
  Folder bundle;
  for (const std::string& candidate : candidates) {
    // Something at the bundle's name that is no folder that can be opened
    // takes the candidate, which then fails.
    bool taken = false;
    Error err =
        MakeFolders(working, candidate, 0755, Owner::kAnyone, &bundle, &taken);
    if (taken) return Error::Wrap("failed to create MacOS dir", err);
    if (!err) break;
    lastErr = err;
  }
  if (!bundle.fd.valid()) {
    return Error::Format("could not create app bundle in candidate locations",
                         lastErr);
  }
  const std::string& installDir = bundle.path;

  // From here on every folder and file is reached through the descriptor of
  // the folder above it, with no link followed: a link planted at an inner
  // folder, or swapped in during the run, cannot send a write elsewhere.
  Folder contents, macos, resources;
  if (Error err = OpenOrMakeFolders(bundle, {"Contents"}, 0755, Owner::kAnyone,
                                    &contents)) {
    return Error::Wrap("failed to create MacOS dir", err);
  }
  if (Error err = OpenOrMakeFolders(contents, {"MacOS"}, 0755, Owner::kAnyone,
                                    &macos)) {
    return Error::Wrap("failed to create MacOS dir", err);
  }
  if (Error err = OpenOrMakeFolders(contents, {"Resources"}, 0755,
                                    Owner::kAnyone, &resources)) {
    return Error::Wrap("failed to create Resources dir", err);
  }

  if (Error err = copyFile(ExecutableToOpen(exePath), macos)) {
    return err;
  }

  if (!assets.icon.empty()) {
    if (Error err = WriteWholeFile(resources, kIconFile, assets.icon, 0644)) {
      Print("warning: could not write embedded icon to " +
            JoinPath(resources.path, kIconFile) + ": " + err.message() + "\n");
    }
  } else {
    Print("warning: no embedded icon data available\n");
  }

  BundleVersions versions = ChooseBundleVersions(assets.versionInfo);
  if (Error err = WriteWholeFile(
          contents, "Info.plist",
          buildInfoPlist(kExeName, versions.shortVer, versions.buildVer),
          0644)) {
    return Error::Wrap("failed to write Info.plist", err);
  }

  PrintLines(Instructions(installDir));
  return Error();
}

void UnregisterHandler() {
  Print("To unregister, simply remove the installed \"folioswitch.app\"\n");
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
