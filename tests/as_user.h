// Acting as another user in a test: root-only rules are told from "ours"
// only by a user who is not root. One user to act as, one way to become it,
// and one answer where that cannot be done here: the test is skipped, with
// the reason.
#ifndef FOLIOSWITCH_TESTS_AS_USER_H_
#define FOLIOSWITCH_TESTS_AS_USER_H_

#include <errno.h>
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "test_util.h"

namespace fsw::test {

// The unprivileged user (and group) that the tests act as and give files
// to: nobody and nogroup on Debian.
inline constexpr uid_t kNobody = 65534;

// Makes this process the user and group `uid`, with no other groups; false,
// with errno set, when it cannot. The running user's own `uid` changes
// nothing. For a child process only: there is no way back.
inline bool BecomeUser(uid_t uid) {
  if (uid == geteuid()) return true;
  return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0;
}

// Why the test cannot act as `uid` on `path` here, or "" when it can: only
// root becomes another user (an ordinary user acting as itself would own
// what the test made for someone else), and that user must then reach
// `path` (search every folder on the way to it, and it).
inline std::string CannotActAs(uid_t uid, const std::string& path) {
  const std::string user = "user " + std::to_string(uid);
  if (geteuid() != 0) return "needs root to act as " + user;
  const ChildResult probe = InChild([&]() -> std::string {
    if (!BecomeUser(uid)) {
      return "cannot become " + user + ": " + std::strerror(errno);
    }
    if (access(path.c_str(), F_OK) != 0) {
      return user + " cannot reach " + path + ": " + std::strerror(errno);
    }
    return "";
  });
  if (probe.status != 0) {
    return "the check whether " + user + " can be acted as ended with " +
           std::to_string(probe.status);
  }
  return probe.text;
}

// Skips the test, saying why, where it cannot act as `uid` on `path`
// (CannotActAs).
#define SKIP_UNLESS_CAN_ACT_AS(uid, path)                                 \
  if (const std::string skipReason = ::fsw::test::CannotActAs(uid, path); \
      !skipReason.empty())                                                \
  GTEST_SKIP() << skipReason

// Runs `f` in a child process as the user and group `uid` (with no other
// groups) and gives what it returns. A child that cannot become that user
// fails the test: SKIP_UNLESS_CAN_ACT_AS says first whether it can.
inline std::string AsUser(uid_t uid, const std::function<std::string()>& f) {
  constexpr int kCannotBecome = 90;
  const ChildResult r = InChild([&] {
    if (!BecomeUser(uid)) {
      std::fprintf(stderr, "cannot become user %u: %s\n",
                   static_cast<unsigned>(uid), std::strerror(errno));
      _exit(kCannotBecome);
    }
    return f();
  });
  EXPECT_EQ(r.status, 0) << "the child acting as user " << uid;
  return r.text;
}

// Runs the program `argv` as Run does, as the user `uid` (AsUser).
inline RunResult RunAsUser(uid_t uid, const std::vector<std::string>& argv,
                           const RunOptions& options = {}) {
  // The status, the length of the output, the output and the errors.
  const std::string packed = AsUser(uid, [&] {
    const RunResult r = Run(argv, options);
    return std::to_string(r.status) + " " + std::to_string(r.out.size()) +
           "\n" + r.out + r.err;
  });
  RunResult result;
  size_t status = 0, outSize = 0;
  const size_t header = packed.find('\n');
  if (header == std::string::npos ||
      std::sscanf(packed.c_str(), "%zu %zu", &status, &outSize) != 2 ||
      header + 1 + outSize > packed.size()) {
    ADD_FAILURE() << "no result from the child: " << packed;
    return result;
  }
  result.status = static_cast<int>(status);
  result.out = packed.substr(header + 1, outSize);
  result.err = packed.substr(header + 1 + outSize);
  return result;
}

}  // namespace fsw::test

#endif  // FOLIOSWITCH_TESTS_AS_USER_H_
