// Files a run writes whole (containers, restored outputs) go under a temporary name in their
// target's folder and take the target's name only when complete. A run that fails removes
// them; a run ended by SIGINT, SIGTERM or SIGHUP removes them in the signal handler, so no
// half-written file is ever left under a name that reads as whole.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

// Ends the registration of a file for the signal handler (after its temporary was renamed
// into place or removed, or after an appended file was closed whole).
void ReleaseTemporary(const std::string& name);

// Registers a file appended to in place through `fd`: until ReleaseTemporary is called with its
// name, a signal cuts that file back to `keptLength`, or removes it when the run `created` it
// and the name still leads to it.
void RegisterAppended(const std::string& target, int fd, std::int64_t keptLength, bool created);

// Takes back every registered file (removes a temporary, cuts back an appended file) and ends
// their registration.
void RemoveTemporaries();

// Has SIGINT, SIGTERM and SIGHUP remove the registered temporary files, then end the process
// by the same signal. A signal that was ignored at the start stays ignored.
void InstallTemporaryCleanup();

// ReplaceableTarget's answer for a name written in place.
constexpr int kWrittenInPlace = -1;

// The file a name stands for when it is written: a symbolic link is followed (link by link,
// also to a file that does not exist yet), so its target is the file written or replaced.
// 0 with `resolved` set; kWrittenInPlace when the name is written in place: it is, or leads
// to, something other than a regular file (a device, a FIFO, a folder, a descriptor link such
// as /dev/stdout); EACCES when a sticky, world-writable folder's rules refuse a link on the
// way or the regular file at its end (see SharedFolderRefuses).
int ReplaceableTarget(const std::string& name, std::string& resolved);

// In a sticky, world-writable folder (such as /tmp) a link is followed, and an existing regular
// file replaced or appended to, only when its owner is this process's user or the folder's
// owner, as the kernel's protected_symlinks and protected_regular settings rule for a plain
// open: another user's link or file there must not steer what this run writes. Whether the
// entry `path`, owned by `owner`, is refused (whatever this machine's own settings).
bool SharedFolderRefuses(const std::string& path, uid_t owner);

// Whether a line tells that the run waits for a lock another run holds (off for show=none).
void SetLockWaitNotice(bool shown);

// Waits for an exclusive lock on `fd` (the file `name`): after about a second of waiting one
// line names the file and says why the run waits. 0, or an errno value (a file system without
// locks counts as locked).
int LockWaiting(int fd, const std::string& name);

// How FileLock::Acquire opens the file it locks.
enum class LockOpen {
  kExisting,    // an existing file, read only
  kAppend,      // read and write; made when missing, as a plain create makes it
  kReadOrMake,  // an existing file read only; made (read and write) when missing
};

// An exclusive lock (flock) on a file for as long as the object lives, so two runs that add to
// or append to one file, or replace or delete it, work one after the other. Taken on the file
// the name leads to once the lock is held: a file replaced while this run waited is opened and
// locked again. The name is never followed as a link.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Release(); }
  // Locks `name`, a regular file, opened as `how` says; `created` tells whether this call made
  // it. Another user's file in a sticky folder is refused (EACCES, see SharedFolderRefuses). A file made here is registered for the signal handler from the moment it exists, so a
  // signal while the lock is awaited leaves nothing. 0 or an errno value.
  int Acquire(const std::string& name, LockOpen how, bool& created);
  // Drops the lock (a file made by Acquire stays, as the caller's own).
  void Release();
  // Drops the lock and removes the file Acquire made, while its name still leads to it.
  void Abandon();
  int Descriptor() const { return fd_; }
  // Whether `name` still leads to the locked file (not to one put in its place since).
  bool Names(const std::string& name) const;
  // The file's length when the lock was taken.
  std::int64_t Length() const { return length_; }

 private:
  int fd_ = -1;
  std::int64_t length_ = 0;
  bool made_ = false;
  std::string name_;
};

// One file written under a temporary name, to replace its target whole. The temporary is
// created exclusively, never through a link, under a name no other process can foresee, and
// readable by its owner only until it takes the target's place. Then it gets the mode, owner
// and group the target has at that moment when it is a regular file (as far as this process may
// set them), or the mode a plain create gives. Removed when it is given up or destroyed
// uncommitted. The run writes it through Descriptor(), never by opening its name again.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { Discard(); }

  // Creates the temporary file for `target` (a name ReplaceableTarget accepts) in the folder of
  // the file it leads to. With `keepContent` the target is locked for the life of this object
  // (made empty when missing, so a second run that adds waits for this one) and its bytes are
  // copied, so the work can add to them. 0 or an errno value.
  int Begin(const std::string& target, bool keepContent);
  bool Active() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  const std::string& Name() const { return name_; }
  // The file replaced: the target, its links followed.
  const std::string& Target() const { return target_; }
  // Puts the file in its target's place. With `sync`, its bytes are flushed to the disk first
  // and the folder after. The file in place is locked first, so a run that adds to it or
  // appends to it finishes before it is replaced; with `keepContent` the commit goes only
  // while the name still leads to the file copied (else ESTALE, and what is there stays).
  // 0 or an errno value; on failure the temporary is removed.
  int Commit(bool sync = true);
  // Removes the temporary file.
  void Discard();

 private:
  // The file the commit replaces, when it is a regular file: its state now, through `held`
  // (a descriptor on it), else through the name without following a link.
  bool ReplacedFile(int held, struct stat& info) const;

  std::string name_, target_;
  int fd_ = -1;
  FileLock lock_;
};

// Whether a target should be written under a temporary name: a regular file or a name not in
// use (devices, pipes and standard output are written in place).
bool WritesThroughTemporary(const std::string& target);
