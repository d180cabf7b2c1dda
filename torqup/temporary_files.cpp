#include "torqup/temporary_files.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/build_stamp.h"
#include "support/message_output.h"
#include "support/paths.h"
#include "torqup/replace_output.h"
#include "torqup/shown_names.h"

TORQ_BUILD_STAMP("TorqTempFiles")

namespace {

// Storage the signal handler reads: fixed at start, no allocation, no locks. A slot's path is
// written while the slot is free and published by setting its flag; the handler reads only
// published slots.
constexpr int kSlots = 8;
char gPaths[kSlots][kTorqMaxPath];
volatile std::sig_atomic_t gInUse[kSlots];
// -1: the file is removed; else a file appended to in place, cut back to this length.
std::int64_t gKeptLength[kSlots];
// The descriptor the run holds on the slot's file: the undo acts on that file, never on
// whatever another process put under its name since.
int gFds[kSlots];

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Takes back what a slot stands for, with async-signal-safe calls only (fstat, lstat, unlink,
// ftruncate).
void UndoSlot(int i) {
  const int fd = gFds[i];
  if (fd < 0) return;
  if (gKeptLength[i] >= 0) {
    [[maybe_unused]] const int cut = ftruncate(fd, static_cast<off_t>(gKeptLength[i]));
    return;
  }
  // A file this run made goes only while its name still leads to it.
  struct stat mine {}, named {};
  if (fstat(fd, &mine) == 0 && lstat(gPaths[i], &named) == 0 && SameFile(mine, named)) unlink(gPaths[i]);
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTemporariesAndRaise(int signal) {
  const int saved = errno;
  for (int i = 0; i < kSlots; ++i) {
    if (gInUse[i] != 0) UndoSlot(i);
  }
  // The handler was installed with SA_RESETHAND: the default disposition is back, and the
  // signal, raised again, ends the process once the handler returns.
  raise(signal);
  errno = saved;
}

bool Exists(const char* path) {
  struct stat info {};
  return lstat(path, &info) == 0 || errno != ENOENT;
}

// A free slot, or one whose file is gone (its registration was never ended); -1 when none.
int FreeSlot() {
  for (int i = 0; i < kSlots; ++i) {
    if (gInUse[i] == 0) return i;
  }
  for (int i = 0; i < kSlots; ++i) {
    if (!Exists(gPaths[i])) return i;
  }
  return -1;
}

void Register(const std::string& name, int fd, std::int64_t keptLength = -1) {
  if (name.size() >= kTorqMaxPath) return;
  const int slot = FreeSlot();
  if (slot < 0) return;
  gInUse[slot] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(gPaths[slot], name.c_str(), name.size() + 1);
  gKeptLength[slot] = keptLength;
  gFds[slot] = fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gInUse[slot] = 1;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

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
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = fsync(fd) != 0 && errno != EINVAL ? errno : 0;
  close(fd);
  return error;
}


// The permission bits a plain create gives a new file.
mode_t CreateMode() {
  static const mode_t mask = [] {
    const mode_t current = umask(077);
    umask(current);
    return current;
  }();
  return 0666 & ~mask;
}

// Whether `path` lies in a process file system, whose links (/proc/self/fd/1 behind
// /dev/stdout) name open descriptors, not files that could be replaced.
bool InProcessFileSystem(const std::string& path) {
  struct statfs info {};
  const std::string folder = FolderOf(path);
  return statfs(folder.empty() ? "." : folder.c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// Creates a new temporary file in `folder` under a name of random letters, exclusively and
// readable by its owner only, and registers it for the signal handler before a signal can
// leave it behind. The descriptor, or -1 with errno set.
// Holds off the cleanup signals for its life: a file made and registered in between is never
// left behind by one of them.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : kCleanupSignals) sigaddset(&blocked, signal);
    sigprocmask(SIG_BLOCK, &blocked, &previous_);
  }
  ~CleanupSignalsBlocked() {
    const int error = errno;
    sigprocmask(SIG_SETMASK, &previous_, nullptr);
    errno = error;
  }
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

int CreateTemporary(const std::string& folder, std::string& name) {
  char pattern[kTorqMaxPath];
  const int n = std::snprintf(pattern, sizeof pattern, "%s.torq4-XXXXXX.tmp", folder.c_str());
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof pattern) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const CleanupSignalsBlocked blocked;
  const int fd = mkostemps(pattern, 4, O_CLOEXEC);
  if (fd >= 0) {
    name = pattern;
    Register(name, fd);
  }
  return fd;
}

bool g_lockWaitNotice = true;

}  // namespace

void ReleaseTemporary(const std::string& name) {
  for (int i = 0; i < kSlots; ++i) {
    if (gInUse[i] != 0 && name == gPaths[i]) gInUse[i] = 0;
  }
}

void RegisterAppended(const std::string& target, int fd, std::int64_t keptLength, bool created) {
  Register(target, fd, created ? -1 : keptLength);
}

void RemoveTemporaries() {
  for (int i = 0; i < kSlots; ++i) {
    if (gInUse[i] == 0) continue;
    UndoSlot(i);
    gInUse[i] = 0;
  }
}

void InstallTemporaryCleanup() {
  for (const int signal : kCleanupSignals) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndRaise;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
  }
}

bool SharedFolderRefuses(const std::string& path, uid_t owner) {
  const std::string folder = FolderOf(path);
  struct stat info {};
  if (stat(folder.empty() ? "." : folder.c_str(), &info) != 0) return false;
  const bool shared = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0;
  return shared && owner != geteuid() && owner != info.st_uid;
}

namespace {

// Puts the parts of `path` on `pending` (the next part to walk last), leaving out empty ones
// and ".".
void PushParts(const std::string& path, std::vector<std::string>& pending) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(from, slash - from);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    from = slash + 1;
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

// Whether a link on the way to the folder of `path` (a folder link such as S/dir -> /etc) is
// one that the rules of a sticky, world-writable folder refuse. The folders are walked as the
// kernel walks them, links followed by their text.
bool FolderLinksRefused(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (folder.empty()) return false;
  std::string at = "/";
  if (folder[0] != '/') {
    char cwd[kTorqMaxPath];
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    at = cwd;
  }
  std::vector<std::string> pending;
  PushParts(folder, pending);
  for (int hops = 0; !pending.empty();) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    if (part == "..") {
      // `at` holds no link: its parent is the one the kernel finds.
      const std::size_t slash = at.rfind('/');
      at = slash == 0 || slash == std::string::npos ? "/" : at.substr(0, slash);
      continue;
    }
    const std::string next = (at == "/" ? "/" : at + "/") + part;
    struct stat info {};
    if (lstat(next.c_str(), &info) != 0) return false;  // not there: making the file tells why
    if (!S_ISLNK(info.st_mode)) {
      at = next;
      continue;
    }
    if (++hops > 40 || InProcessFileSystem(next)) return false;
    if (SharedFolderRefuses(next, info.st_uid)) return true;
    char link[kTorqMaxPath];
    const ssize_t n = readlink(next.c_str(), link, sizeof link - 1);
    if (n <= 0) return false;
    link[n] = '\0';
    if (link[0] == '/') at.assign(1, '/');  // (a literal here trips a false -Wrestrict in g++ 12)
    PushParts(link, pending);
  }
  return false;
}

}  // namespace

int ReplaceableTarget(const std::string& name, std::string& resolved) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    if (FolderLinksRefused(path)) {
      resolved = path;
      return EACCES;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      // Not there (or not to be looked at): creating the file tells what is wrong, if anything.
      resolved = path;
      return 0;
    }
    if (S_ISREG(info.st_mode)) {
      resolved = path;
      return SharedFolderRefuses(path, info.st_uid) ? EACCES : 0;
    }
    if (!S_ISLNK(info.st_mode) || InProcessFileSystem(path)) return kWrittenInPlace;
    if (SharedFolderRefuses(path, info.st_uid)) {
      resolved = path;
      return EACCES;
    }
    char link[kTorqMaxPath];
    const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) return kWrittenInPlace;
    link[n] = '\0';
    path = link[0] == '/' ? std::string(link) : FolderOf(path) + link;
  }
  return kWrittenInPlace;
}

bool WritesThroughTemporary(const std::string& target) {
  std::string resolved;
  return !target.empty() && ReplaceableTarget(target, resolved) != kWrittenInPlace;
}

void SetLockWaitNotice(bool shown) { g_lockWaitNotice = shown; }

int LockWaiting(int fd, const std::string& name) {
  // A while without a word, then one line: the run is not hung, it waits for another.
  constexpr int kQuietTries = 100;
  constexpr timespec kPause{0, 10'000'000};
  for (int tries = 0;; ++tries) {
    const bool quiet = tries < kQuietTries;
    if (flock(fd, quiet ? LOCK_EX | LOCK_NB : LOCK_EX) == 0) return 0;
    // A file system without locks (some network ones) is worked on as before, unlocked.
    if (errno == ENOLCK || errno == EOPNOTSUPP) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    nanosleep(&kPause, nullptr);
    if (tries + 1 == kQuietTries && g_lockWaitNotice) {
      MsgPutF("%s: another run is working on this file; waiting for it to finish\n", ShownName(name).c_str());
    }
  }
}

int FileLock::Acquire(const std::string& name, LockOpen how, bool& created) {
  Release();
  created = false;
  // A FIFO or device must not hold the open; only a regular file is locked.
  const int kCommon = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
  const int kOpen = (how == LockOpen::kAppend ? O_RDWR : O_RDONLY) | kCommon;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    int fd = -1;
    if (how != LockOpen::kExisting) {
      const CleanupSignalsBlocked blocked;
      fd = open(name.c_str(), O_RDWR | kCommon | O_CREAT | O_EXCL, CreateMode());
      if (fd >= 0) Register(name, fd);
    }
    const bool made = fd >= 0;
    if (fd < 0 && how != LockOpen::kExisting && errno != EEXIST) return errno;
    if (fd < 0) fd = open(name.c_str(), kOpen);
    if (fd < 0) {
      if (how != LockOpen::kExisting && errno == ENOENT) continue;  // removed between the two opens
      return errno;
    }
    struct stat locked {}, named {};
    int error = fstat(fd, &locked) != 0 ? errno : 0;
    if (error == 0 && !S_ISREG(locked.st_mode)) error = EINVAL;
    // Another user's file in a sticky folder, also one put there after the name was looked at.
    if (error == 0 && SharedFolderRefuses(name, locked.st_uid)) error = EACCES;
    if (error == 0) error = LockWaiting(fd, name);
    // Another run may have replaced or removed the file while this one waited for the lock.
    const bool namedHere = lstat(name.c_str(), &named) == 0 && SameFile(locked, named);
    const bool current = error == 0 && namedHere;
    if (current) {
      fstat(fd, &locked);
      fd_ = fd;
      length_ = static_cast<std::int64_t>(locked.st_size);
      made_ = made;
      name_ = name;
      created = made;
      return 0;
    }
    if (made) {
      if (error != 0 && namedHere) unlink(name.c_str());
      ReleaseTemporary(name);
    }
    close(fd);
    if (error != 0) return error;
  }
  return EAGAIN;
}

bool FileLock::Names(const std::string& name) const {
  struct stat locked {}, named {};
  return fd_ >= 0 && fstat(fd_, &locked) == 0 && lstat(name.c_str(), &named) == 0 && SameFile(locked, named);
}

void FileLock::Release() {
  if (fd_ < 0) return;
  if (made_) ReleaseTemporary(name_);
  close(fd_);  // closing the last descriptor drops the lock
  fd_ = -1;
  length_ = 0;
  made_ = false;
  name_.clear();
}

void FileLock::Abandon() {
  if (fd_ >= 0 && made_ && Names(name_)) unlink(name_.c_str());
  Release();
}

int TemporaryFile::Begin(const std::string& target, bool keepContent) {
  Discard();
  const int kind = ReplaceableTarget(target, target_);
  if (kind == kWrittenInPlace) target_ = target;
  if (kind > 0) return kind;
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
  const bool replaces = error == 0 && ReplacedFile(held, old);
  if (replaces && SharedFolderRefuses(target_, old.st_uid)) error = EACCES;
  if (error == 0 && replaces) {
    // Owner and group first: a change of owner clears the set-id bits that fchmod then sets.
    if ((mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) && fchown(fd_, old.st_uid, old.st_gid) != 0 &&
        mine.st_gid != old.st_gid) {
      [[maybe_unused]] const int group = fchown(fd_, static_cast<uid_t>(-1), old.st_gid);
    }
    if (fchmod(fd_, old.st_mode & 07777) != 0) error = errno;
  } else if (error == 0 && fchmod(fd_, CreateMode()) != 0) {
    error = errno;
  }
  if (error == 0 && ReplaceOutput(name_, target_) != 0) error = errno;
  if (error != 0) {
    Discard();
    return error;
  }
  ReleaseTemporary(name_);
  name_.clear();
  close(fd_);
  fd_ = -1;
  lock_.Release();
  inPlace.Release();
  // The file is in place; a folder that cannot be flushed leaves it there.
  if (sync) SyncFolder(FolderOf(target_));
  return 0;
}

bool TemporaryFile::ReplacedFile(int held, struct stat& info) const {
  // A locked file is read through its own descriptor (the lock was taken while the name led
  // to it).
  if (held >= 0) return fstat(held, &info) == 0 && S_ISREG(info.st_mode);
  // Else the file in place now, never a link put there since, whose target would lend its mode.
  const int fd = open(target_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return regular;
}

void TemporaryFile::Discard() {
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
