// The program's entry point, alone in its file: the whole program is the
// core library's fsw::Main (main.h), which the benchmarks and tests link.
#include "main.h"

int main(int argc, char** argv) { return fsw::Main(argc, argv); }
