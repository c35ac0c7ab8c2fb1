// Finds the InDesign documents that a command line names: files as they are,
// folders walked to any depth.
#ifndef FOLIOSWITCH_FIND_DOCUMENTS_H_
#define FOLIOSWITCH_FIND_DOCUMENTS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fsw {

// What the walk met, in the manner of fts_info: a kind, and with a problem
// the system's errno. The words for it are made where it is shown.
enum class Met : uint8_t {
  kFile,              // a regular file, open for reading
  kSidecar,           // a Mac's sidecar, passed over unread (IsSidecarName,
                      // or a folder named "__MACOSX")
  kCannotOpenFile,    // a file (or a path) that could not be opened
  kNotRegularFile,    // a pipe, a device, a socket: not read
  kCannotOpenFolder,  // a folder that could not be opened
  kCannotReadFolder,  // a folder whose listing could not be read
};

// One thing the walk met.
struct FoundDocument {
  // The path as given, with the names below it joined by "/"; valid during
  // the visit.
  std::string_view path;
  Met met = Met::kFile;
  // With kFile: open read-only and without blocking, at its start. Owned by
  // the walk, and closed after the visit. Else -1.
  int fd = -1;
  // With kCannotOpenFile, kCannotOpenFolder and kCannotReadFolder: why.
  int errnum = 0;
  // Named on the command line, not met in a walked folder.
  bool named = false;
};

using DocumentVisitor = std::function<void(const FoundDocument&)>;

// Whether a file met in a walk is taken as a document: its name ends in
// ".indd" or ".indt", in any letter case.
bool IsDocumentName(std::string_view name);

// Whether a folder met in a walk is a bundle, which is not walked: its name
// ends in ".app", ".bundle", ".framework" or ".plugin", in any letter case.
bool IsBundleName(std::string_view name);

// Whether a document's name is that of a Mac's sidecar, an AppleDouble
// file ("._Brochure.indd") left by a zip archive or a volume without
// extended attributes: it begins with "._". Such a file met in a walk is
// passed over when its first four bytes are AppleDouble's (00 05 16 07).
bool IsSidecarName(std::string_view name);

// Visits what each of `paths` holds, in the order given. A path that names
// a file (a link to one is followed) is visited whatever its name; a folder
// (a link to one is followed) is walked to any depth, and in it only
// documents are visited (IsDocumentName), folders but bundles are walked, and
// links are neither followed nor visited. The entries of each folder come in
// ascending byte order of their names, a folder's contents at its place among
// them. A Mac's sidecar in a walked folder (a "._" document with
// AppleDouble's first bytes, a folder named "__MACOSX") is visited as
// kSidecar, unread and unwalked. What cannot be opened or read (a path, a
// file, a folder, a listing) is visited with its problem, and the walk goes
// on.
//
// A file or folder is visited once however often it is met (the same
// device and inode): a path named twice, a path inside a folder named
// before or after it, a document with several names (hard links), a folder
// met again below itself (a mount of one of its ancestors). A walk keeps
// the path it is at and the names of the folders on its way down that
// still have entries to visit, never what it has visited, but for the
// identity of each document that has several names.
//
// Every open is read-only, never waits on a pipe or a device, and asks the
// system to leave access times alone where it allows that (O_NOATIME, on
// Linux for what the user owns). The walk holds one descriptor for each
// folder on the way down that has entries left to visit; a folder past the
// limit of open files is visited with that problem (kCannotOpenFolder,
// EMFILE).
void FindDocuments(const std::vector<std::string>& paths,
                   const DocumentVisitor& visit);

}  // namespace fsw

#endif  // FOLIOSWITCH_FIND_DOCUMENTS_H_
