// Running a piece of a test as another user: root-only rules are told from
// "ours" only by a user who is not root.
#ifndef FOLIOSWITCH_TESTS_AS_USER_H_
#define FOLIOSWITCH_TESTS_AS_USER_H_

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace fsw::test {

// Runs `f` in a child process as the user and group `uid` (with no other
// groups) and gives what it returns; the child's failure to become that
// user fails the test. `uid` may be the running user's own.
inline std::string AsUser(uid_t uid, const std::function<std::string()>& f) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    if (uid != geteuid() &&
        (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) {
      _exit(90);
    }
    const std::string result = f();
    if (write(fds[1], result.data(), result.size()) !=
        static_cast<ssize_t>(result.size())) {
      _exit(91);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string result;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
    result.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "child status " << status;
  return result;
}

}  // namespace fsw::test

#endif  // FOLIOSWITCH_TESTS_AS_USER_H_
