#include "support/files/file_locks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "support/build_stamp.h"
#include "support/message_output.h"
#include "support/files/name_gate.h"
#include "support/files/file_identity.h"
#include "support/files/mount_device.h"
#include "support/shown_names.h"
#include "support/files/signal_undo.h"
#include "support/files/create_mode.h"

TORQ_BUILD_STAMP("TorqFileLocks")

namespace {

bool g_lockWaitNotice = true;

}  // namespace

long LockHolder(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return 0;
  // The lock table names a file by its file system's device. stat shows that one on most file
  // systems, but a btrfs subvolume's own there, and then the mount shows the file system's. A
  // line with the mount's device may be of another subvolume's file with the same number: by
  // it the holder is named only where all such lines name one process.
  const std::optional<dev_t> mounted = torq::MountDevice(fd);
  const bool subvolume = mounted && *mounted != info.st_dev;
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return 0;
  long holder = 0, byMount = 0;
  bool several = false;
  char line[256];
  bool lineStart = true;
  while (holder == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters' lines carry "->", and the rest
    // of a longer line is no line of its own.
    char kind[16], mode[16], access[16];
    long pid = 0;
    unsigned major = 0, minor = 0;
    std::uintmax_t inode = 0;
    if (lineStart &&
        std::sscanf(line, "%*d: %15s %15s %15s %ld %x:%x:%ju", kind, mode, access, &pid, &major, &minor, &inode) == 7 &&
        inode == info.st_ino && pid > 0) {
      const dev_t device = makedev(major, minor);
      if (device == info.st_dev) {
        holder = pid;
      } else if (subvolume && device == *mounted) {
        several = several || (byMount != 0 && byMount != pid);
        byMount = pid;
      }
    }
    lineStart = std::strchr(line, '\n') != nullptr;
  }
  std::fclose(locks);
  return holder != 0 ? holder : several ? 0 : byMount;
}

void SetLockWaitNotice(bool shown) { g_lockWaitNotice = shown; }

long LockWaitSeconds() {
  const char* text = std::getenv("TORQ_LOCK_WAIT");
  // Empty, as `TORQ_LOCK_WAIT= torq4 ...` clears it for one run, is unset.
  if (text == nullptr || *text == '\0') return kDefaultLockWaitSeconds;
  long seconds = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return kBadLockWait;
    seconds = seconds * 10 + (*p - '0');
    if (seconds > kLongestLockWaitSeconds) return kBadLockWait;
  }
  return seconds;
}

std::int32_t CheckLockWait() {
  if (LockWaitSeconds() != kBadLockWait) return 0;
  // The value as typed, cut short where it is long: it may be anything.
  std::string shown = std::string("TORQ_LOCK_WAIT=") + std::getenv("TORQ_LOCK_WAIT");
  if (shown.size() > 80) shown = shown.substr(0, 80) + "...";
  shown += " (a whole number of seconds from 0 to " + std::to_string(kLongestLockWaitSeconds) + ")";
  MsgPutError(2, kRcBadLockWait, shown.c_str());
  return kRcBadLockWait;
}

int LockWaiting(int fd, const std::string& name) {
  // A while without a word, then one line: the run is not hung, it waits for another.
  constexpr long kPauseMs = 10;
  constexpr long kQuietMs = 1000;
  const long seconds = LockWaitSeconds();
  const long limitMs = (seconds == kBadLockWait ? kDefaultLockWaitSeconds : seconds) * 1000;
  constexpr timespec kPause{0, kPauseMs * 1'000'000};
  for (long waited = 0;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    // A file system without locks (some network ones) is worked on as before, unlocked.
    if (errno == ENOLCK || errno == EOPNOTSUPP) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    if (waited >= limitMs) {
      const long seconds = limitMs / 1000;
      MsgPutF("*ERROR* %s: another process holds this file locked; given up after %ld second%s of waiting\n",
              ShownName(name).c_str(), seconds, seconds == 1 ? "" : "s");
      return EWOULDBLOCK;
    }
    if (waited == kQuietMs && g_lockWaitNotice) {
      if (const long holder = LockHolder(fd); holder != 0) {
        MsgPutF("%s: another process (%ld) is working on this file; waiting for it to finish\n",
                ShownName(name).c_str(), holder);
      } else {
        MsgPutF("%s: another process is working on this file; waiting for it to finish\n", ShownName(name).c_str());
      }
    }
    nanosleep(&kPause, nullptr);
    waited += kPauseMs;
  }
}

int FileLock::Acquire(const torq::Place& place, LockOpen how, bool& created, mode_t allowed) {
  Release();
  created = false;
  if (!place.Held()) return EBADF;
  if (place.Leaf().empty()) return EISDIR;
  const int at = place.Folder();
  const char* leaf = place.Leaf().c_str();
  // A FIFO or device must not hold the open; only a regular file is locked.
  const int kCommon = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  const int kOpen = (how == LockOpen::kAppend ? O_RDWR : O_RDONLY) | kCommon;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int fd = -1;
    if (how != LockOpen::kExisting) {
      const CleanupSignalsBlocked blocked;
      // A file made to hold the lock has the mode its work will have: whoever may write that
      // may lock it and wait, and no one else may write into it meanwhile.
      const mode_t mode = CreateMode() & allowed;
      fd = openat(at, leaf, O_RDWR | kCommon | O_CREAT | O_EXCL, mode);
      if (fd >= 0) RegisterMadeAt(at, place.Leaf(), fd);
    }
    const bool made = fd >= 0;
    if (fd < 0 && how != LockOpen::kExisting && errno != EEXIST) return errno;
    if (fd < 0) fd = openat(at, leaf, kOpen);
    // A file the caller may write but not read (a shared log) is appended to as `>>` would.
    if (fd < 0 && how == LockOpen::kAppend && errno == EACCES) fd = openat(at, leaf, O_WRONLY | kCommon);
    if (fd < 0) {
      if (how != LockOpen::kExisting && errno == ENOENT) continue;  // removed between the two opens
      return errno;
    }
    struct stat locked {}, named {};
    int error = fstat(fd, &locked) != 0 ? errno : 0;
    if (error == 0 && !S_ISREG(locked.st_mode)) error = EINVAL;
    // Another user's file in a sticky folder, also one put there after the name was looked at;
    // what is written there is no file with more than one link either.
    if (error == 0 && (how == LockOpen::kAppend ? torq::SharedWriteRefusedAt(at, fd)
                                                : torq::SharedFolderRefusesAt(at, locked.st_uid))) {
      error = EACCES;
    }
    if (error == 0) error = LockWaiting(fd, place.Shown());
    // Another run may have replaced or removed the file while this one waited for the lock.
    const bool namedHere = place.Look(named) == 0 && SameFile(locked, named);
    const bool current = error == 0 && namedHere;
    if (current) {
      fstat(fd, &locked);
      fd_ = fd;
      length_ = static_cast<std::int64_t>(locked.st_size);
      made_ = made;
      place_ = place;
      created = made;
      return 0;
    }
    if (made) {
      if (error != 0 && namedHere) unlinkat(at, leaf, 0);
      ReleaseRegistered(fd);
    }
    close(fd);
    if (error != 0) return error;
  }
  return EAGAIN;
}

bool FileLock::Names(const torq::Place& place) const {
  struct stat locked {}, named {};
  return fd_ >= 0 && place.Held() && fstat(fd_, &locked) == 0 && place.Look(named) == 0 && SameFile(locked, named);
}

void FileLock::Release() {
  if (fd_ < 0) return;
  if (made_) ReleaseRegistered(fd_);
  close(fd_);  // closing the last descriptor drops the lock
  fd_ = -1;
  length_ = 0;
  made_ = false;
  place_.Reset();
}

void FileLock::Abandon() {
  if (fd_ >= 0 && made_ && Names()) unlinkat(place_.Folder(), place_.Leaf().c_str(), 0);
  Release();
}
