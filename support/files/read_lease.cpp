#include "support/files/read_lease.h"

#include <fcntl.h>

#include <cerrno>

#include "support/build_stamp.h"

TORQ_BUILD_STAMP("TorqReadLease")

namespace torq {

ReadLease::ReadLease(int fd) : fd_(fd) {
  if (fd_ < 0) return;
  // Ignored before the lease exists: a break may begin the moment it is granted. An ignored
  // signal is dropped, not left pending for the cleanup handler to take as the run's end.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ignoring_ = sigaction(SIGIO, &ignore, &saved_) == 0;
  if (!ignoring_) return;  // never a lease whose break could end the run
  if (fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
    state_ = State::kHeld;
    return;
  }
  // EAGAIN: a writer holds the file. EACCES (not the owner), EINVAL (a file system without
  // leases, or leases switched off) and ENOLCK: no lease to be had.
  state_ = errno == EAGAIN ? State::kWriterHolds : State::kUnavailable;
  Release();
}

bool ReadLease::Broken() const {
  // While a break is under way the lease reads as what it is to become.
  return state_ == State::kHeld && fcntl(fd_, F_GETLEASE) != F_RDLCK;
}

void ReadLease::Release() {
  if (state_ == State::kHeld) {
    fcntl(fd_, F_SETLEASE, F_UNLCK);
    state_ = State::kUnavailable;
  }
  if (ignoring_) {
    sigaction(SIGIO, &saved_, nullptr);
    ignoring_ = false;
  }
}

}  // namespace torq
