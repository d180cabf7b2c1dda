// A file known by what it is (device and inode), not by a name that may lead elsewhere later.
#pragma once
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <compare>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

inline FileId IdOf(const struct stat& info) { return FileId{info.st_dev, info.st_ino}; }

// Whether two states are of one file (async-signal-safe: the signal handler uses it).
inline bool SameFile(const struct stat& a, const struct stat& b) { return IdOf(a) == IdOf(b); }

// Whether two states are of one file unchanged between them: its size, and its modification and
// change times (the change time shows a change whose modification time was put back).
inline bool SameState(const struct stat& a, const struct stat& b) {
  return SameFile(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The file an open descriptor stands for.
inline std::optional<FileId> IdOfDescriptor(int fd) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return std::nullopt;
  return IdOf(info);
}

// Files a run keeps a hold on for its whole life: a path descriptor on each (nothing is opened
// for reading, a FIFO is never waited on) keeps a file that is removed meanwhile from lending its
// inode number to a new file. Past half the descriptor limit, counted over every set of held
// files together, a file is known by its number alone: the worst then is a file refused that
// need not be, never one let through.
class HeldFiles {
 public:
  HeldFiles() = default;
  HeldFiles(const HeldFiles&) = delete;
  HeldFiles& operator=(const HeldFiles&) = delete;
  ~HeldFiles() { Clear(); }

  // Takes over the descriptor `fd` on the file `id` (one no lock is held through); closed when
  // the budget of held descriptors is spent.
  bool HoldTaken(int fd, const FileId& id) { return fd >= 0 && Keep(fd, id); }
  // Takes over the path descriptor `fd` (O_PATH; -1: none) on a file to hold; false when none.
  bool HoldOpened(int fd) {
    if (fd < 0) return false;
    const auto id = IdOfDescriptor(fd);
    if (!id) {
      close(fd);
      return false;
    }
    return Keep(fd, *id);
  }
  // Holds the file the open descriptor `fd` stands for, without sharing its open file.
  bool HoldDescriptor(int fd) {
    const auto id = IdOfDescriptor(fd);
    return id && HoldDescriptor(fd, *id);
  }
  // The same for a descriptor whose file is known to be `id` (its state just taken): the
  // process's own link to the descriptor leads to that very file, so no look confirms it.
  bool HoldDescriptor(int fd, const FileId& id);
  bool Contains(const FileId& id) const { return ids_.contains(id); }
  void Clear() {
    for (const int fd : fds_) close(fd);
    heldTotal_ -= fds_.size();
    fds_.clear();
    ids_.clear();
  }

 private:
  static constexpr int kPathOpen = O_PATH | O_CLOEXEC;

  // The file `id` joins the held ones (once), held through `fd` (taken over) while the budget
  // lasts; without a descriptor (no /proc, none left, or -1) it is known by its number alone.
  bool Keep(int fd, const FileId& id) {
    if (fd >= 0 && (Contains(id) || heldTotal_ >= Budget())) {
      close(fd);
      fd = -1;
    }
    ids_.insert(id);
    if (fd >= 0) {
      fds_.push_back(fd);
      heldTotal_ += 1;
    }
    return true;
  }
  static std::size_t Budget() {
    // Read once: the run does not change its own limit.
    static const std::size_t budget = [] {
      struct rlimit limit {};
      if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::size_t{512};
      return static_cast<std::size_t>(limit.rlim_cur / 2);
    }();
    return budget;
  }

  // Descriptors held by all sets of this process: containers, the run's own files and its
  // outputs share one budget.
  static inline std::size_t heldTotal_ = 0;

  std::set<FileId> ids_;
  std::vector<int> fds_;
};
