#include "support/files/temporary_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/build_stamp.h"
#include "support/message_output.h"
#include "support/paths.h"
#include "support/files/name_gate.h"
#include "support/files/file_identity.h"
#include "support/files/replace_output.h"
#include "support/shown_names.h"

TORQ_BUILD_STAMP("TorqTempFiles")

namespace {

using torq::FolderOf;

// Copies the rest of `in` to `out`: in the kernel where it can (a reflink on file systems that
// share blocks), else through a buffer. 0 or an errno value.
int CopyContent(int in, int out) {
  for (;;) {
    const ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1u << 30, 0);
    if (n == 0) return 0;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return errno;
    break;
  }
  static char buffer[65536];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return errno;
      done += put;
    }
  }
}

int SyncFolder(const std::string& folder) {
  const int fd = torq::GateOpen(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = fsync(fd) != 0 && errno != EINVAL ? errno : 0;
  close(fd);
  return error;
}


// Creates a new temporary file in `folder` under a name of random letters, exclusively and
// readable by its owner only, and registers it for the signal handler before a signal can
// leave it behind. The descriptor, or -1 with errno set.
int CreateTemporary(const std::string& folder, std::string& name) {
  constexpr std::size_t kLeafSize = sizeof ".torq4-XXXXXX.tmp";  // with its NUL
  if (folder.size() + kLeafSize > kTorqMaxPath) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const CleanupSignalsBlocked blocked;
  const int fd = torq::GateCreateUnique(folder, ".torq4-", ".tmp", 0600, name);
  if (fd >= 0) RegisterMade(name, fd);
  return fd;
}

}  // namespace

int TemporaryFile::Begin(const std::string& target, bool keepContent) {
  Discard();
  const int kind = torq::ReplaceableTarget(target, target_);
  if (kind == torq::kGateWrittenInPlace) target_ = target;
  if (kind > 0) return kind;
  if (kind == torq::kGateWrittenOver) {
    if (const int refused = torq::ReplaceRefused(target_); refused != 0) return refused;
  }
  if (keepContent) {
    bool created = false;
    if (const int error = lock_.Acquire(target_, LockOpen::kReadOrMake, created); error != 0) return error;
  }
  fd_ = CreateTemporary(FolderOf(target_), name_);
  if (fd_ < 0) {
    const int error = errno;
    name_.clear();
    lock_.Abandon();
    return error;
  }
  if (lock_.Descriptor() >= 0) {
    int error = lseek(lock_.Descriptor(), 0, SEEK_SET) < 0 ? errno : 0;
    if (error == 0) error = CopyContent(lock_.Descriptor(), fd_);
    if (error != 0) {
      Discard();
      return error;
    }
  }
  return 0;
}

int TemporaryFile::Commit(bool sync) {
  if (!Active()) return 0;
  struct stat mine {}, named {};
  int error = fstat(fd_, &mine) != 0 ? errno : 0;
  // The name must still lead to the file this run created and wrote.
  if (error == 0 && lstat(name_.c_str(), &named) != 0) error = errno;
  if (error == 0 && !SameFile(mine, named)) error = EEXIST;
  if (error == 0 && sync && fsync(fd_) != 0 && errno != EINVAL) error = errno;
  // The file in place is locked while it is replaced: a run that adds to it or appends to it
  // finishes first, and one that checks it before replacing it sees what this run leaves.
  FileLock inPlace;
  const bool copied = lock_.Descriptor() >= 0;
  if (error == 0 && copied && !lock_.Names(target_)) {
    // Another program replaced or removed what this run copied: its file stays.
    MsgPutF("*ERROR* %s: another program replaced or removed it while this run added to it; it is left as it is\n",
            ShownName(target_).c_str());
    error = ESTALE;
  }
  if (error == 0 && !copied) {
    bool created = false;
    const int locked = inPlace.Acquire(target_, LockOpen::kExisting, created);
    // Nothing there, a link or a file this process may not read (or another user's in a sticky
    // folder, refused below): replaced unlocked, as before.
    if (locked != 0 && locked != ENOENT && locked != ELOOP && locked != EACCES && locked != EINVAL) error = locked;
  }
  struct stat old {};
  const int held = copied ? lock_.Descriptor() : inPlace.Descriptor();
  int refused = 0;
  const bool replaces = error == 0 && ReplacedFile(held, old, refused);
  if (replaces && torq::SharedFolderRefuses(target_, old.st_uid)) error = EACCES;
  // A file made write-protected since the run began is not replaced either.
  if (replaces && error == 0) error = refused;
  if (error == 0 && replaces) {
    // Owner and group first: a change of owner clears the set-id bits that fchmod then sets.
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) && fchown(fd_, old.st_uid, old.st_gid) != 0 &&
        mine.st_gid != old.st_gid) {
      [[maybe_unused]] const int group = fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    }
    // A container the lock made empty for this run is a new file all the same.
    const mode_t mode = copied && lock_.Made() ? CreateMode() & allowed_ : old.st_mode & 07777;
    if (fchmod(fd_, mode) != 0) error = errno;
  } else if (error == 0 && fchmod(fd_, CreateMode() & allowed_) != 0) {
    error = errno;
  }
  {
    // From the exchange until the temporary name is released, a signal would find the old file
    // under that name and leave it there: it waits until the move is done.
    const CleanupSignalsBlocked blocked;
    // A file judged here (locked, its mode taken) is the only one the exchange may take out.
    if (error == 0 && ReplaceOutput(name_, target_, replaces ? held : -1) != 0) {
      error = errno;
      if (error == ESTALE) {
        MsgPutF("*ERROR* %s: another program put something else in its place while this run %s it; it is left as "
                "it is\n",
                ShownName(target_).c_str(), copied ? "added to" : "replaced");
      }
    }
    if (error != 0) {
      Discard();
      return error;
    }
    ReleaseTemporary(name_);
  }
  name_.clear();
  close(fd_);
  fd_ = -1;
  allowed_ = 0777;
  lock_.Release();
  inPlace.Release();
  // The file is in place; a folder that cannot be flushed leaves it there.
  if (sync) SyncFolder(FolderOf(target_));
  return 0;
}

bool TemporaryFile::ReplacedFile(int held, struct stat& info, int& refused) const {
  refused = 0;
  // A locked file is read through its own descriptor (the lock was taken while the name led
  // to it).
  if (held >= 0) {
    if (fstat(held, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    refused = torq::WriteRefusedAt(held);
    return true;
  }
  // Else the file in place now, never a link put there since, whose target would lend its mode.
  const int fd = open(target_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (regular) refused = torq::WriteRefusedAt(fd);
  close(fd);
  return regular;
}

void TemporaryFile::Discard() {
  allowed_ = 0777;
  if (!Active()) return;
  // Only the file this run made goes, never one that took its name since.
  struct stat mine {}, named {};
  if (fstat(fd_, &mine) == 0 && lstat(name_.c_str(), &named) == 0 && SameFile(mine, named)) unlink(name_.c_str());
  ReleaseTemporary(name_);
  name_.clear();
  close(fd_);
  fd_ = -1;
  // A container this run made empty to hold the lock goes with the work that would have filled it.
  lock_.Abandon();
}
