// Acting at chosen moments of the code under test: just before it makes a
// folder or takes a lock, and choosing the randomness it gets.
//
// A test program built with call_probe.cc has its own mkdir, mkdirat, flock
// and getentropy: they stand in for the C library's, run the test's hook
// (or give its bytes), and then do what the library does.
#ifndef FOLIOSWITCH_TESTS_CALL_PROBE_H_
#define FOLIOSWITCH_TESTS_CALL_PROBE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fsw::test {

// Runs `hook` with the name given just before each mkdir or mkdirat; an
// empty one for none.
void BeforeMkdir(std::function<void(const std::string& name)> hook);

// Runs `hook` with the descriptor and the operation just before each flock;
// an empty one for none.
void BeforeFlock(std::function<void(int fd, int operation)> hook);

// The bytes that the next getentropy calls fill their buffers from, one
// entry a call, repeated as need be; then the system's own again.
void NextEntropy(std::vector<std::vector<uint8_t>> bytes);

}  // namespace fsw::test

#endif  // FOLIOSWITCH_TESTS_CALL_PROBE_H_
