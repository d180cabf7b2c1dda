#include "support/files/judged_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "support/build_stamp.h"
#include "support/files/file_identity.h"
#include "support/files/name_gate.h"
#include "support/files/name_moves.h"
#include "support/files/read_lease.h"
#include "support/files/signal_undo.h"
#include "support/shown_names.h"

TORQ_BUILD_STAMP("TorqJudgedFile")

namespace {

constexpr const char* kWriterHolds = "another process holds it open for writing";
constexpr const char* kWriterCame = "another process opened it for writing as it was being deleted";
constexpr const char* kWriterCameAsRemoved =
    "another process opened it for writing as it was removed: what it writes goes into the removed file";

}  // namespace

JudgedFile::JudgedFile(const std::string& name) : name_(name) {
  folder_ = torq::GateFolderOf(name, leaf_);
  if (folder_ < 0 || fstatat(folder_, leaf_.c_str(), &state_, AT_SYMLINK_NOFOLLOW) != 0) {
    error_ = errno;
    return;
  }
  if (!S_ISREG(state_.st_mode)) return;
  fd_ = openat(folder_, leaf_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    // Not readable now (its mode changed, which its change time shows) or no longer a
    // regular file: judged by what its name is now.
    if (fstatat(folder_, leaf_.c_str(), &state_, AT_SYMLINK_NOFOLLOW) != 0) error_ = errno;
    return;
  }
  struct stat opened {};
  if (fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    state_ = opened;
    return;
  }
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    held_ = errno == EWOULDBLOCK;
    return;
  }
  // The state under the lock, of the file opened: what is judged and deleted.
  state_ = opened;
}

JudgedFile::~JudgedFile() {
  if (fd_ >= 0) close(fd_);
  if (folder_ >= 0) close(folder_);
}

JudgedFile::Removal JudgedFile::Remove(std::string& reason, const std::function<std::string()>& lastLook) const {
  // A signal while the file is under its private name puts it back (or, when the undo cannot
  // tell the file, waits until the delete is done): a file is never left hidden.
  std::optional<CleanupSignalsBlocked> blocked;
  if (fd_ < 0) blocked.emplace();
  const struct Registration {
    int fd;
    ~Registration() {
      if (fd >= 0) ReleaseRegistered(fd);
    }
  } registration{fd_};
  // A process that holds the file open for writing would go on writing into a removed file,
  // its data lost: such a file is kept. Granted, the lease holds writers off until the file is
  // gone (or back in its place); a break begun meanwhile keeps it.
  std::optional<torq::ReadLease> lease;
  if (fd_ >= 0) {
    lease.emplace(fd_);
    if (lease->Taken() == torq::ReadLease::State::kWriterHolds) {
      reason = kWriterHolds;
      return Removal::kKept;
    }
  }
  const auto writerCame = [&lease] { return lease && lease->Broken() ? kWriterCame : ""; };
  // Removes `leaf`, then lets the lease go: false when it could not be removed (`reason` says
  // why). A break begun up to then came from an open that found the file before it went, whose
  // writes go into the removed file: that removal is no success, and `reason` says so.
  const auto unlinkUnderLease = [&](const char* leaf) {
    const int failed = unlinkat(folder_, leaf, 0) == 0 || errno == ENOENT ? 0 : errno;
    if (failed != 0) reason = strerror(failed);
    if (failed == 0 && lease && lease->Broken()) reason = kWriterCameAsRemoved;
    if (lease) lease->Release();  // no writer waits longer than the delete
    return failed == 0;
  };
  std::string privateLeaf;
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
    privateLeaf = torq::RandomLeaf(".torq4-", ".del");
    if (privateLeaf.empty()) {
      error = errno != 0 ? errno : EIO;
      break;
    }
    if (fd_ >= 0) {
      ReleaseRegistered(fd_);
      RegisterMovedAside(folder_, leaf_, privateLeaf, fd_);
    }
    error = torq::MoveWithoutReplacing(folder_, leaf_.c_str(), privateLeaf.c_str());
  }
  if (error == ENOENT) {
    // Another program removed it: nothing is lost. A name that still leads to the file judged
    // (a file system that cannot move it, such as /proc) was not deleted.
    struct stat now {};
    if (fstatat(folder_, leaf_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, state_)) return Removal::kGone;
    reason = strerror(error);
    return Removal::kKept;
  }
  if (error == EINVAL || error == ENOSYS) {
    // A file system that cannot move a name at all: removed by name, once its name still leads
    // to the file judged.
    struct stat now {};
    if (fstatat(folder_, leaf_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return Removal::kGone;
      reason = strerror(errno);
      return Removal::kKept;
    }
    if (!IsJudged(now)) {
      reason = NotJudgedReason(now);
      return Removal::kKept;
    }
    if (lastLook) {
      if (reason = lastLook(); !reason.empty()) return Removal::kKept;
    }
    if (reason = writerCame(); !reason.empty()) return Removal::kKept;
    return unlinkUnderLease(leaf_.c_str()) && reason.empty() ? Removal::kRemoved : Removal::kKept;
  }
  if (error != 0) {
    reason = strerror(error);
    return Removal::kKept;
  }
  struct stat moved {};
  const bool found = fstatat(folder_, privateLeaf.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0;
  const bool judged = found && IsJudged(moved);
  if (judged) {
    // The last look, with the file out of its name's reach: what proved it may go still holds.
    if (lastLook) reason = lastLook();
    if (reason.empty()) reason = writerCame();
    if (reason.empty() && unlinkUnderLease(privateLeaf.c_str())) {
      return reason.empty() ? Removal::kRemoved : Removal::kKept;
    }
  } else {
    reason = found ? NotJudgedReason(moved) : "another file took its name before it was deleted";
  }
  // What was moved goes back where it was, never over a file that took the name meanwhile.
  const std::string moving = found && IsSameFile(moved) ? "it" : "that file";
  if (torq::MoveWithoutReplacing(folder_, privateLeaf.c_str(), leaf_.c_str()) != 0) {
    reason += "; yet another file has the name now, so " + moving + " is left as " +
              ShownName(torq::FolderOf(name_) + privateLeaf);
  } else {
    reason += "; " + moving + " is left in its place";
  }
  return Removal::kKept;
}

bool JudgedFile::IsSameFile(const struct stat& found) const {
  struct stat judged = state_;
  if (fd_ >= 0 && fstat(fd_, &judged) != 0) return false;
  return SameFile(found, judged);
}

const char* JudgedFile::NotJudgedReason(const struct stat& found) const {
  return IsSameFile(found) ? "it changed after it was read" : "another file took its name before it was deleted";
}

bool JudgedFile::IsJudged(const struct stat& moved) const {
  return IsSameFile(moved) && moved.st_size == state_.st_size && moved.st_mtim.tv_sec == state_.st_mtim.tv_sec &&
         moved.st_mtim.tv_nsec == state_.st_mtim.tv_nsec;
}
