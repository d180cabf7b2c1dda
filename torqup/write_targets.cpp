#include "torqup/write_targets.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/build_stamp.h"
#include "support/paths.h"
#include "support/name_gate.h"

TORQ_BUILD_STAMP("TorqTargets")

namespace {

using torq::FolderOf;

// Whether `path` lies in a process file system, whose links (/proc/self/fd/1 behind
// /dev/stdout) name open descriptors, not files that could be replaced.
bool InProcessFileSystem(const std::string& path) {
  struct statfs info {};
  const std::string folder = FolderOf(path);
  return statfs(folder.empty() ? "." : folder.c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

}  // namespace

int ReplaceRefused(const std::string& path) {
  const std::string named = FolderOf(path);
  const char* folder = named.empty() ? "." : named.c_str();
  if (faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) != 0) return errno;
  struct stat file {}, dir {};
  if (lstat(path.c_str(), &file) != 0 || stat(folder, &dir) != 0) return 0;
  // In a sticky folder only the file's owner, the folder's owner or root may rename over it.
  const uid_t me = geteuid();
  if ((dir.st_mode & S_ISVTX) != 0 && me != 0 && file.st_uid != me && dir.st_uid != me) return EPERM;
  return 0;
}

int WriteRefusedAt(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0) return 0;
  // Without a process file system the check by name, made before, stands.
  return errno == ENOENT ? 0 : errno;
}

int ReplaceableTarget(const std::string& name, std::string& resolved) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    resolved = path;
    if (torq::FolderLinksRefused(path)) return EACCES;
    struct stat info {};
    // Not there (or not to be looked at): creating the file tells what is wrong, if anything.
    if (lstat(path.c_str(), &info) != 0) return 0;
    // Every kind of entry: another user's FIFO or device there must not receive what this run
    // writes any more than a file of theirs.
    if (torq::SharedFolderRefuses(path, info.st_uid)) return EACCES;
    if (S_ISREG(info.st_mode)) {
      // Replacing must not take away the protection a plain open for writing would respect.
      if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return errno;
      return ReplaceRefused(path) == 0 ? 0 : kWrittenOver;
    }
    if (!S_ISLNK(info.st_mode) || InProcessFileSystem(path)) return kWrittenInPlace;
    char link[kTorqMaxPath];
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) return kWrittenInPlace;
    link[n] = '\0';
    path = link[0] == '/' ? std::string(link) : FolderOf(path) + link;
  }
  return kWrittenInPlace;
}

mode_t CreateMode() {
  static const mode_t mask = [] {
    const mode_t current = umask(077);
    umask(current);
    return current;
  }();
  return 0666 & ~mask;
}
