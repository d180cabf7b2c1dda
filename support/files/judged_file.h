// The deletes at the end of a run: a file judged and removed within the folder the name gate
// walked to.
#pragma once
#include <sys/stat.h>

#include <functional>
#include <string>

// The file a name itself stands for, about to be deleted, held under a lock taken without waiting: a file another
// process holds (an add or append reading its input) is not judged, so a delete never waits.
// The name's folder is the one the name gate walked to, and everything after acts within it:
// a folder on the way changed meanwhile cannot lead the delete elsewhere. Only a regular file
// is opened (a device or FIFO could block or act on the open), and never through a link.
class JudgedFile {
 public:
  explicit JudgedFile(const std::string& name);
  ~JudgedFile();
  JudgedFile(const JudgedFile&) = delete;
  JudgedFile& operator=(const JudgedFile&) = delete;

  int Error() const { return error_; }
  const struct stat& State() const { return state_; }
  bool HeldByAnother() const { return held_; }
  // The file judged, open for reading (-1: not opened).
  int Descriptor() const { return fd_; }

  enum class Removal { kRemoved, kGone, kKept };
  // Removes the file judged, never one another program put in its place: its name is moved to
  // a private name in the same folder (never over a file), what was moved is compared with the
  // file judged, and only that is removed. Anything else goes back to the name, or, when yet
  // another file has taken the name meanwhile, stays under the private name, which `reason`
  // then tells. `lastLook`, when given, is asked last, while the file is under its private name
  // and before it is removed: a reason it gives (what proved the file may go has changed) puts
  // the file back and keeps it. A move that fails while the name still leads to the file judged
  // is a failed delete, never taken for a file another program removed. A file another process
  // holds open for writing is kept (its next writes would be lost): the delete runs under a
  // read lease, which the kernel grants only while no process does, and a process beginning to
  // open it for writing meanwhile keeps it too. Where no lease can be had (not the caller's
  // file, or a file system without leases), the checks above decide alone.
  // On a file system that cannot move a name without replacing (FUSE), the private name is
  // looked for just before a plain rename; on one that cannot move a name at all, the file is
  // removed by its own name. Either way the lease is looked at once more after the removal: a
  // break begun by then (an open that found the file before it went) makes it kKept, with a
  // `reason` that says the file was removed while a process opened it for writing.
  Removal Remove(std::string& reason, const std::function<std::string()>& lastLook = {}) const;

 private:
  // Whether `moved` is the file judged, as it was judged (its change time aside: a rename sets it).
  bool IsJudged(const struct stat& moved) const;
  // Whether `found` is the file judged, changed or not.
  bool IsSameFile(const struct stat& found) const;
  // Why `found`, under the file's name, is not what was judged: the file itself changed since it
  // was read, or another file took its name.
  const char* NotJudgedReason(const struct stat& found) const;

  std::string name_, leaf_;
  struct stat state_ {};
  int folder_ = -1;
  int fd_ = -1;
  int error_ = 0;
  bool held_ = false;
};
