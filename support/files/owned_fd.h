// A descriptor closed with its object unless handed on.
#pragma once
#include <unistd.h>

#include <utility>

namespace torq {

class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() { Reset(); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Get() const { return fd_; }
  // Hands the descriptor to the caller.
  int Release() { return std::exchange(fd_, -1); }
  // Where a call that hands out a descriptor puts it (the one held before is closed).
  int& Out() {
    Reset();
    return fd_;
  }

 private:
  int fd_;
};

}  // namespace torq
