// The program's entry point: the command line, and the road it asks for.
#ifndef FOLIOSWITCH_MAIN_H_
#define FOLIOSWITCH_MAIN_H_

namespace fsw {

// Parses the command line, takes one road and returns the exit status.
// Malformed command lines and help requests end the process here.
int Main(int argc, char** argv);

}  // namespace fsw

#endif  // FOLIOSWITCH_MAIN_H_
