// The program's entry point: the command line, and the road it asks for.
#ifndef FOLIOSWITCH_MAIN_H_
#define FOLIOSWITCH_MAIN_H_

namespace fsw {

// Parses the command line, takes one road and returns the exit status,
// with what it printed written out. A malformed command line or a help
// request returns too, with kExitUsage or kExitHelp (util/flags.h).
int Main(int argc, char** argv);

}  // namespace fsw

#endif  // FOLIOSWITCH_MAIN_H_
