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
#include "util/output.h"
#include "util/path.h"

namespace fsw {

namespace {

constexpr char kBundleName[] = "folioswitch.app";
constexpr char kExeName[] = "folioswitch";
constexpr char kIconFile[] = "fswitch.icns";

// $HOME, when it is set and not empty.
std::optional<std::string> HomeDirectory() {
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::nullopt;
  return std::string(home);
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Replaces the file at `path` with one holding `data`, in one step: a link
// there is replaced, not followed; the mode of a regular file there is kept,
// a new file gets `mode` less the umask.
Error WriteWholeFile(const std::string& path, Bytes data, mode_t mode) {
  return ReplaceFileContent(path, data.data(), data.size(), mode);
}

Error WriteWholeFile(const std::string& path, const std::string& text,
                     mode_t mode) {
  return WriteWholeFile(
      path, Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      mode);
}

// Puts a copy of the executable `src` at `dst` without ever leaving `dst`
// half-written: the copy goes to a new file beside it, is flushed and made
// executable, and then takes dst's place in one rename. This also keeps the
// program whole when it is itself the file being replaced.
Error ReplaceExecutable(const std::string& src, const std::string& dst) {
  const char* context = "failed to copy executable into app bundle";
  FileReplacement replacement;
  if (Error err = replacement.Begin(dst, 0666)) {
    return Error::Wrap(context, err);
  }
  const std::string& tmp = replacement.tempPath();
  if (Error err = copyFile(src, tmp)) return Error::Wrap(context, err);
  if (chmod(tmp.c_str(), 0755) != 0) {
    return Error::Wrap("failed to set executable permissions",
                       Error::Sys("chmod", tmp, errno));
  }
  if (Error err = replacement.Commit()) return Error::Wrap(context, err);
  return Error();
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

  std::vector<std::string> candidates = {cwd};
  if (std::optional<std::string> home = HomeDirectory()) {
    candidates.push_back(JoinPath(*home, "Desktop"));
  }

  std::string installDir;
  Error lastErr;
  for (const std::string& base : candidates) {
    std::string candidate = JoinPath(base, kBundleName);
    if (Exists(candidate)) {
      installDir = candidate;
      break;
    }
    if (Error err = MakeAllDirs(candidate, 0755)) {
      lastErr = err;
      continue;
    }
    installDir = candidate;
    break;
  }
  if (installDir.empty()) {
    return Error::Format("could not create app bundle in candidate locations",
                         lastErr);
  }

  const std::string contents = JoinPath(installDir, "Contents");
  const std::string macosDir = JoinPath(contents, "MacOS");
  const std::string resourcesDir = JoinPath(contents, "Resources");
  if (Error err = MakeAllDirs(macosDir, 0755)) {
    return Error::Wrap("failed to create MacOS dir", err);
  }
  if (Error err = MakeAllDirs(resourcesDir, 0755)) {
    return Error::Wrap("failed to create Resources dir", err);
  }

  const std::string destExePath = JoinPath(macosDir, kExeName);
  if (Error err = ReplaceExecutable(ExecutableToOpen(exePath), destExePath)) {
    return err;
  }

  const std::string iconDst = JoinPath(resourcesDir, kIconFile);
  if (!assets.icon.empty()) {
    if (Error err = WriteWholeFile(iconDst, assets.icon, 0644)) {
      Print("warning: could not write embedded icon to " + iconDst + ": " +
            err.message() + "\n");
    }
  } else {
    Print("warning: no embedded icon data available\n");
  }

  BundleVersions versions = ChooseBundleVersions(assets.versionInfo);
  const std::string plistPath = JoinPath(contents, "Info.plist");
  if (Error err = WriteWholeFile(
          plistPath,
          buildInfoPlist(kExeName, versions.shortVer, versions.buildVer),
          0644)) {
    return Error::Wrap("failed to write Info.plist", err);
  }

  Print(Instructions(installDir));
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

  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Error::Sys("open", src, errno);

  Error err = MakeAllDirs(DirPath(dst), 0755);
  int out = -1;
  if (!err) {
    out = open(dst.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) err = Error::Sys("open", dst, errno);
  }
  if (!err) {
    std::vector<uint8_t> buf(64 * 1024);
    for (;;) {
      ssize_t n = read(in, buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        err = Error::Sys("read", src, errno);
        break;
      }
      if (n == 0) break;
      if ((err = WriteAll(out, dst, buf.data(), static_cast<size_t>(n)))) break;
    }
  }
  if (!err && fsync(out) != 0) err = Error::Sys("sync", dst, errno);

  if (out >= 0) close(out);
  close(in);
  return err;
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
      "\t</array>\n"
      "</dict>\n"
      "</plist>";
  return text;
}

}  // namespace fsw
