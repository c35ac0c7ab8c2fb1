// Makes the benchmarks' applications folder and document for the
// whole-process benchmark (scripts/bench).
//
//   make_applications ROOT ENTRIES [JOB DOCUMENTS FOLDERS]
//
// writes ROOT/Applications with ENTRIES entries and ROOT/document.indd, and
// when asked the folder JOB with DOCUMENTS documents in FOLDERS folders.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "applications.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 6) {
    std::fprintf(stderr, "usage: %s ROOT ENTRIES [JOB DOCUMENTS FOLDERS]\n",
                 argv[0]);
    return 2;
  }
  std::string root = argv[1];
  int entries = std::atoi(argv[2]);
  if (!fsw::bench::MakeApplications(root + "/Applications", entries)) {
    std::fprintf(stderr, "cannot make %s/Applications\n", root.c_str());
    return 1;
  }
  if (argc == 6 && !fsw::bench::MakeJob(argv[3], std::atoi(argv[4]),
                                        std::atoi(argv[5]))) {
    std::fprintf(stderr, "cannot make %s\n", argv[3]);
    return 1;
  }
  std::ofstream doc(root + "/document.indd", std::ios::binary);
  doc << fsw::bench::DocumentHeader();
  return doc.good() ? 0 : 1;
}
