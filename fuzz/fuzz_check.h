// A check that stops a fuzz run with a message: libFuzzer saves the input
// that made it fail.
#ifndef FOLIOSWITCH_FUZZ_FUZZ_CHECK_H_
#define FOLIOSWITCH_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                  \
  do {                                                                    \
    if (!(cond)) {                                                        \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__,         \
                   __LINE__, #cond);                                      \
      std::abort();                                                       \
    }                                                                     \
  } while (0)

#endif  // FOLIOSWITCH_FUZZ_FUZZ_CHECK_H_
