// A read lease on a file about to be deleted: the kernel's word that no process holds it open
// for writing, kept while the file is removed.
#pragma once
#include <signal.h>

namespace torq {

// A read lease (F_SETLEASE, F_RDLCK) on `fd`, a descriptor open for reading only, for as long as
// the object lives or until Release(). The kernel grants one only while no process holds the
// file open for writing (or mapped for shared writing); while it is held, an open for writing
// waits until it is let go, and the kernel tells the holder that a break began by a signal
// (SIGIO). That signal is ignored while the lease is asked for and held: it would otherwise end
// the run.
class ReadLease {
 public:
  enum class State {
    kHeld,         // granted
    kWriterHolds,  // refused: another process holds the file open for writing
    kUnavailable,  // not to be had: the caller may not take one (not the file's owner, no
                   // CAP_LEASE), or the file system or the system has none
  };
  explicit ReadLease(int fd);
  ~ReadLease() { Release(); }
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;

  State Taken() const { return state_; }
  // Whether a process began to open the file for writing (a break) since the lease was granted.
  bool Broken() const;
  // Lets the lease go: a writer waiting for it goes on at once.
  void Release();

 private:
  int fd_;
  State state_ = State::kUnavailable;
  bool ignoring_ = false;
  struct sigaction saved_ {};  // the signal's earlier action, while it is ignored
};

}  // namespace torq
