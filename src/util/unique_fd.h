// A file descriptor that is closed when its owner goes.
#ifndef FOLIOSWITCH_UTIL_UNIQUE_FD_H_
#define FOLIOSWITCH_UTIL_UNIQUE_FD_H_

#include <unistd.h>

#include <utility>

namespace fsw {

class UniqueFd {
 public:
  UniqueFd() = default;
  // Takes `fd`, which may be -1 (none).
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it: another owner has it now.
  int Release() { return std::exchange(fd_, -1); }

  // Closes the descriptor now and gives close's result (0 when there was
  // none).
  int Reset() {
    if (fd_ < 0) return 0;
    return ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

}  // namespace fsw

#endif  // FOLIOSWITCH_UTIL_UNIQUE_FD_H_
