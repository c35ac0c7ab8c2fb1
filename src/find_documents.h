// Finds the InDesign documents that a command line names: files as they are,
// folders walked to any depth.
#ifndef FOLIOSWITCH_FIND_DOCUMENTS_H_
#define FOLIOSWITCH_FIND_DOCUMENTS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace fsw {

// One thing the walk met: a regular file open for reading, or something it
// could not open or read, with why.
struct FoundDocument {
  // The path as given, with the names below it joined by "/"; valid during
  // the visit.
  std::string_view path;
  // Open read-only and without blocking, at its start; a regular file. -1
  // when `problem` is set. Owned by the walk, and closed after the visit.
  int fd = -1;
  // Why it could not be read: "could not open file: <reason>", "not a
  // regular file", "could not open folder: <reason>" or "could not read
  // folder: <reason>". The path is not in it.
  std::string_view problem;
};

using DocumentVisitor = std::function<void(const FoundDocument&)>;

// Whether a file met in a walk is taken as a document: its name ends in
// ".indd" or ".indt", in any letter case.
bool IsDocumentName(std::string_view name);

// Whether a folder met in a walk is a bundle, which is not walked: its name
// ends in ".app", ".bundle", ".framework" or ".plugin", in any letter case.
bool IsBundleName(std::string_view name);

// Visits what each of `paths` holds, in the order given. A path that names
// a file (a link to one is followed) is visited whatever its name; a folder
// (a link to one is followed) is walked to any depth, and in it only
// documents are visited (IsDocumentName), folders but bundles are walked, and
// links are neither followed nor visited. The entries of each folder come in
// ascending byte order of their names, a folder's contents at its place among
// them. What cannot be opened or read (a path, a file, a folder, a listing)
// is visited with its problem, and the walk goes on. The walk holds one
// descriptor for each folder between the path and the one being read; a
// folder past the limit of open files is visited with that problem.
void FindDocuments(const std::vector<std::string>& paths,
                   const DocumentVisitor& visit);

}  // namespace fsw

#endif  // FOLIOSWITCH_FIND_DOCUMENTS_H_
