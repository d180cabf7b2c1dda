#include "support/files/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/files/name_gate.h"

namespace torq {
namespace {

// 0 when `leaf` in the folder is free or a regular file (a link there looked through); else
// what stands there: EISDIR for a folder, ESPIPE for a FIFO or socket, ENODEV for a device.
int HoldsNoSpecialFile(int folder, const std::string& leaf) {
  struct stat st {};
  if (fstatat(folder, leaf.c_str(), &st, 0) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISREG(st.st_mode)) return 0;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return ENODEV;
  return ESPIPE;
}

}  // namespace

WholeFile::~WholeFile() {
  struct stat now {};
  if (!temporary_.empty() && fstatat(folder_, temporary_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == device_ && now.st_ino == inode_) {
    unlinkat(folder_, temporary_.c_str(), 0);
  }
  if (folder_ >= 0) close(folder_);
}

int WholeFile::Begin(const std::string& name, bool makeFolders, mode_t mode, int& fd, bool followLink) {
  fd = -1;
  GateWalkRules rules;
  rules.makeFolders = makeFolders;
  rules.followLast = followLink;
  for (int attempt = 0;; ++attempt) {
    if (folder_ >= 0) close(folder_);
    folder_ = -1;
    bool processLink = false;
    if (const int error = name.empty() ? ENOENT : GateWalk(name, rules, folder_, leaf_, processLink); error != 0) {
      return error;
    }
    if (leaf_.empty() || processLink) return EISDIR;
    // The walk followed every link: one at the last part now was put there since, and is walked
    // again, a few times, rather than replaced.
    struct stat entry {};
    if (!followLink || fstatat(folder_, leaf_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(entry.st_mode)) break;
    if (attempt == 3) return ELOOP;
  }
  // The entry itself, not what it leads to: another user's link or file is replaced by none.
  if (SharedEntryRefusedAt(folder_, leaf_.c_str())) return EACCES;
  if (const int error = HoldsNoSpecialFile(folder_, leaf_); error != 0) return error;
  // New and exclusive, under a name no other user can foresee: no entry planted beforehand (a
  // link, a FIFO) is ever written through.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = RandomLeaf((leaf_ + ".").c_str(), ".new");
    if (temporary.empty()) return errno != 0 ? errno : EIO;
    int made = openat(folder_, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
    if (made < 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    temporary_ = temporary;
    if (struct stat info {}; fstat(made, &info) == 0) {
      device_ = info.st_dev;
      inode_ = info.st_ino;
    }
    if (made <= 2) {
      // A process started without its standard streams: the file never takes their place.
      const int moved = fcntl(made, F_DUPFD_CLOEXEC, 3);
      const int error = errno;
      close(made);
      if (moved < 0) return error;
      made = moved;
    }
    fd = made;
    return 0;
  }
  return EEXIST;
}

int WholeFile::Commit() {
  if (temporary_.empty()) return EBADF;
  // Within the folder held: the name is not walked again.
  if (renameat(folder_, temporary_.c_str(), folder_, leaf_.c_str()) != 0) return errno;
  temporary_.clear();
  return 0;
}

}  // namespace torq
