#include "applications.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace fsw::bench {

bool MakeApplications(const std::string& dir, int entries) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> releases = {"2023", "2025", "CC 2019"};
  std::vector<fs::path> made;
  for (const std::string& release : releases) {
    std::string name = "Adobe InDesign " + release;
    made.push_back(fs::path(dir) / name / (name + ".app"));
  }
  for (const char* name :
       {"Adobe InDesign Server 2024", "Adobe InDesign 2026 Beta",
        "Adobe InDesign 2030", "Adobe InDesign 2024"}) {
    made.push_back(fs::path(dir) / name);
  }
  for (int i = 0; made.size() < static_cast<size_t>(entries); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Application %04d.app", i);
    made.push_back(fs::path(dir) / name);
  }
  for (const fs::path& path : made) {
    fs::create_directories(path, ec);
    if (ec) return false;
  }
  return true;
}

bool MakeJob(const std::string& dir, int documents, int folders) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string header = DocumentHeader();
  for (int i = 0; i < documents; ++i) {
    char folder[32], name[32];
    std::snprintf(folder, sizeof folder, "Folder %03d", i % folders);
    std::snprintf(name, sizeof name, "Document %05d.indd", i);
    fs::path path = fs::path(dir) / folder;
    fs::create_directories(path, ec);
    if (ec) return false;
    std::ofstream doc(path / name, std::ios::binary);
    doc << header;
    if (!doc.good()) return false;
  }
  return true;
}

std::string DocumentHeader() {
  static const unsigned char kSignature[16] = {
      0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5,
      0xBD, 0x31, 0xEF, 0xE7, 0xFE, 0x74, 0xB7, 0x1D};
  std::string header(37, '\0');
  header.replace(0, 16, reinterpret_cast<const char*>(kSignature), 16);
  header[24] = 2;     // big-endian
  header[32] = 0x13;  // 19
  return header;
}

}  // namespace fsw::bench
