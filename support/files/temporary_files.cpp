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

// Flushes the folder `folder` (a path descriptor): its entries, the new name among them.
int SyncFolder(int folder) {
  const int fd = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = fsync(fd) != 0 && errno != EINVAL ? errno : 0;
  close(fd);
  return error;
}

// Creates a new temporary file in the folder of `target` under a name of random letters,
// exclusively and readable by its owner only, and registers it for the signal handler before a
// signal can leave it behind. The registration borrows the folder `made` shares with `target`:
// the object holding them ends it before either lets the folder go. The descriptor, or -1 with
// errno set.
int CreateTemporary(const torq::Place& target, torq::Place& made) {
  const CleanupSignalsBlocked blocked;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string leaf = torq::RandomLeaf(".torq4-", ".tmp");
    if (leaf.empty()) return -1;
    const int fd = openat(target.Folder(), leaf.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      RegisterMadeInHeld(target.Folder(), leaf, fd);
      made = target.Beside(std::move(leaf));
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

int TemporaryFile::Begin(const torq::Place& target, int kind, bool keepContent, mode_t allowed) {
  Discard();
  if (kind > 0) return kind;
  if (!target.Held()) return EBADF;
  target_ = target;
  allowed_ = allowed;
  if (kind == torq::kGateWrittenOver) {
    if (const int refused = torq::ReplaceRefusedAt(target_); refused != 0) return refused;
  }
  if (keepContent) {
    bool created = false;
    if (const int error = lock_.Acquire(target_, LockOpen::kReadOrMake, created, allowed_); error != 0) return error;
  }
  fd_ = CreateTemporary(target_, temporary_);
  if (fd_ < 0) {
    const int error = errno;
    temporary_.Reset();
    lock_.Abandon();
    return error;
  }
  const std::string folder = FolderOf(target_.Shown());
  name_ = folder + temporary_.Leaf();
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

void TemporaryFile::LimitMode(mode_t allowed) {
  allowed_ &= allowed;
  // The empty file made to hold the lock keeps the mode the new file is to get.
  if (lock_.Made()) fchmod(lock_.Descriptor(), CreateMode() & allowed_);
}

int TemporaryFile::Commit(bool sync, int* kept) {
  if (!Active()) return 0;
  struct stat named {};
  const std::optional<FileId> mine = File();
  int error = mine ? 0 : errno;
  // The temporary's name must still lead to the file this run created and wrote.
  if (error == 0) error = temporary_.Look(named);
  if (error == 0 && *mine != IdOf(named)) error = EEXIST;
  if (error == 0 && sync && fsync(fd_) != 0 && errno != EINVAL) error = errno;
  const bool copied = lock_.Descriptor() >= 0;
  kept_.reset();
  if (error == 0 && !copied) {
    // Most often nothing stands under the target's name: the new file takes it, as a new file,
    // and never over one put there meanwhile (that one is judged below).
    if (fchmod(fd_, CreateMode() & allowed_) != 0) error = errno;
    const CleanupSignalsBlocked blocked;
    if (error == 0 &&
        renameat2(temporary_.Folder(), temporary_.Leaf().c_str(), target_.Folder(), target_.Leaf().c_str(),
                  RENAME_NOREPLACE) == 0) {
      ReleaseRegistered(fd_);
      Placed(sync, kept);
      return 0;
    }
    if (error == 0 && errno != EEXIST && errno != EINVAL && errno != ENOSYS) error = errno;
  }
  // The file in place is locked while it is replaced: a run that adds to it or appends to it
  // finishes first, and one that checks it before replacing it sees what this run leaves.
  FileLock inPlace;
  if (error == 0 && copied && !lock_.Names(target_)) {
    // Another program replaced or removed what this run copied: its file stays.
    MsgPutF("*ERROR* %s: another program replaced or removed it while this run added to it; it is left as it is\n",
            ShownName(target_.Shown()).c_str());
    error = ESTALE;
  }
  int locked = 0;
  if (error == 0 && !copied) {
    bool created = false;
    locked = inPlace.Acquire(target_, LockOpen::kExisting, created);
    // Nothing there, a link or a file this process may not read (or another user's in a sticky
    // folder, refused below): replaced unlocked, as before.
    if (locked != 0 && locked != ENOENT && locked != ELOOP && locked != EACCES && locked != EINVAL) error = locked;
  }
  struct stat old {};
  const int held = copied ? lock_.Descriptor() : inPlace.Descriptor();
  int refused = 0;
  // Nothing in place (the lock found no file): nothing is replaced.
  const bool replaces = error == 0 && !(held < 0 && locked == ENOENT) && ReplacedFile(held, old, refused);
  if (replaces && torq::SharedFolderRefusesAt(target_.Folder(), old.st_uid)) error = EACCES;
  // A file made write-protected since the run began is not replaced either.
  if (replaces && error == 0) error = refused;
  // The run's own earlier output keeps no mode of its own: the new file is as new.
  const bool own = replaces && own_ && *own_ == IdOf(old);
  struct stat made {};
  if (error == 0 && replaces && fstat(fd_, &made) != 0) error = errno;
  if (error == 0 && replaces) {
    // Owner and group first: a change of owner clears the set-id bits that fchmod then sets.
    if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) && fchown(fd_, old.st_uid, old.st_gid) != 0 &&
        made.st_gid != old.st_gid) {
      [[maybe_unused]] const int group = fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    }
    // A container the lock made empty for this run is a new file all the same; one added to
    // grants no bit its new members' sources lack; the run's own output that took the mode of
    // a file there before the run keeps that mode, as a file written once would.
    const mode_t mode = (copied && lock_.Made()) || (own && !ownKept_) ? CreateMode() & allowed_
                        : own                                          ? *ownKept_
                        : copied                                       ? old.st_mode & (07000 | allowed_)
                                                                       : old.st_mode & 07777;
    if (fchmod(fd_, mode) != 0) error = errno;
    if (error == 0 && !copied && (!own || ownKept_)) kept_ = mode;
  } else if (error == 0 && fchmod(fd_, CreateMode() & allowed_) != 0) {
    error = errno;
  }
  {
    // From the exchange until the temporary name is released, a signal would find the old file
    // under that name and leave it there: it waits until the move is done.
    const CleanupSignalsBlocked blocked;
    // A file judged here (locked, its mode taken) is the only one the exchange may take out.
    if (error == 0 && ReplaceOutput(temporary_, target_, replaces ? held : -1) != 0) {
      error = errno;
      if (error == ESTALE) {
        MsgPutF("*ERROR* %s: another program put something else in its place while this run %s it; it is left as "
                "it is\n",
                ShownName(target_.Shown()).c_str(), copied ? "added to" : "replaced");
      }
    }
    if (error != 0) {
      Discard();
      return error;
    }
    ReleaseRegistered(fd_);
  }
  inPlace.Release();
  Placed(sync, kept);
  return 0;
}

void TemporaryFile::Placed(bool sync, int* kept) {
  name_.clear();
  temporary_.Reset();
  HandOver(kept);
  fd_ = -1;
  file_.reset();
  allowed_ = 0777;
  own_.reset();
  ownKept_.reset();
  lock_.Release();
  // The file is in place; a folder that cannot be flushed leaves it there.
  if (sync) SyncFolder(target_.Folder());
}

void TemporaryFile::HandOver(int* kept) const {
  if (kept != nullptr) {
    *kept = fd_;
  } else {
    close(fd_);
  }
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
  const int fd = openat(target_.Folder(), target_.Leaf().c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (regular) refused = torq::WriteRefusedAt(fd);
  close(fd);
  return regular;
}

void TemporaryFile::Discard() {
  allowed_ = 0777;
  own_.reset();
  ownKept_.reset();
  if (!Active()) return;
  // Only the file this run made goes, never one that took its name since.
  struct stat mine {}, named {};
  if (fstat(fd_, &mine) == 0 && temporary_.Look(named) == 0 && SameFile(mine, named)) {
    unlinkat(temporary_.Folder(), temporary_.Leaf().c_str(), 0);
  }
  ReleaseRegistered(fd_);
  name_.clear();
  temporary_.Reset();
  close(fd_);
  fd_ = -1;
  file_.reset();
  // A container this run made empty to hold the lock goes with the work that would have filled it.
  lock_.Abandon();
}
