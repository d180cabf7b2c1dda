// Exclusive locks (flock) on the files a run adds to, appends to or replaces, so that two runs
// on one file work one after the other. No wait is without end: past the limit the run gives up
// and leaves the file as it was.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "support/files/place.h"

// Whether a line tells that the run waits for a lock another process holds (off for show=none).
void SetLockWaitNotice(bool shown);

// How long a run waits for a lock, in seconds: TORQ_LOCK_WAIT, a whole number of seconds
// from 0 (not at all) to kLongestLockWaitSeconds (366 days, far inside the wait's arithmetic
// in milliseconds); kDefaultLockWaitSeconds when it is unset or empty; kBadLockWait when it
// holds anything else.
constexpr long kDefaultLockWaitSeconds = 600;
constexpr long kLongestLockWaitSeconds = 366L * 24 * 3600;
constexpr long kBadLockWait = -1;
long LockWaitSeconds();

// Refuses a bad TORQ_LOCK_WAIT before a run starts, as a bad parameter value is: 0, or
// kRcBadLockWait after the message (90) that names the variable, its value and what it takes.
constexpr std::int32_t kRcBadLockWait = 90;
std::int32_t CheckLockWait();

// The process that holds a lock on the file open on `fd`, as the kernel's lock table tells it;
// 0 when it does not (the holder is in another process namespace, or cannot be told apart).
long LockHolder(int fd);

// Waits for an exclusive lock on `fd` (the file `name`): after about a second of waiting one
// line names the file and says why the run waits; past LockWaitSeconds() an error line names
// the file and the result is EWOULDBLOCK. 0, or an errno value (a file system without locks
// counts as locked).
int LockWaiting(int fd, const std::string& name);

// How FileLock::Acquire opens the file it locks.
enum class LockOpen {
  kExisting,    // an existing file, read only
  kAppend,      // for writing (and reading where allowed); made when missing, as a plain create
  kReadOrMake,  // an existing file read only; made (read and write) when missing, to be replaced
};

// An exclusive lock on a file for as long as the object lives. Taken on the file the name leads
// to once the lock is held: a file replaced while this run waited is opened and locked again.
// The name is never followed as a link.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Release(); }
  // Locks the regular file at `place` (never walked again), opened as `how` says; `created`
  // tells whether this call made it. Another user's file in a sticky folder is refused (EACCES,
  // see torq::SharedFolderRefusesAt). A file made here is registered for the signal handler from
  // the moment it exists, so a signal while the lock is awaited leaves nothing; a lock not had
  // leaves nothing either. A file made here grants no permission bit outside `allowed` (nor
  // outside what a plain create gives). 0 or an errno value.
  int Acquire(const torq::Place& place, LockOpen how, bool& created, mode_t allowed = 0777);
  // Drops the lock (a file made by Acquire stays, as the caller's own).
  void Release();
  // Drops the lock and removes the file Acquire made, while its name still leads to it.
  void Abandon();
  int Descriptor() const { return fd_; }
  // Whether Acquire made the file.
  bool Made() const { return made_; }
  // Whether `place` still holds the locked file (not one put there since).
  bool Names(const torq::Place& place) const;
  // Whether the place it was locked at still holds the locked file.
  bool Names() const { return Names(place_); }
  const torq::Place& Locked() const { return place_; }
  // The file's length when the lock was taken.
  std::int64_t Length() const { return length_; }

 private:
  int fd_ = -1;
  std::int64_t length_ = 0;
  bool made_ = false;
  torq::Place place_;
};
