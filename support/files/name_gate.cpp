#include "support/files/name_gate.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "support/build_stamp.h"
#include "support/files/owned_fd.h"
#include "support/files/program_trust.h"
#include "support/paths.h"
#include "support/platform/file_io.h"

TORQ_BUILD_STAMP("TorqNameGate")

namespace torq {
namespace {


constexpr int kWalk = O_PATH | O_CLOEXEC;
constexpr int kMaxLinks = 40;  // as the kernel, so a loop of links ends as its walk does

thread_local bool t_refused = false;
thread_local const char* t_reason = nullptr;

constexpr const char* kOthersLink = "another user's link in a shared (sticky) folder is not followed";
constexpr const char* kOthersFile = "another user's file in a shared (sticky) folder is not written";
constexpr const char* kLinkedFile = "a file with more than one link in a shared (sticky) folder is not written";
constexpr const char* kLinkLeadsOut = "a link leads out of the output folder";
constexpr const char* kUpLeadsOut = "\"..\" leads out of the output folder";
constexpr const char* kNameLeadsOut = "the name leads out of the output folder";
constexpr const char* kOthersEntry = "another user's entry in a shared (sticky) folder is not replaced";
constexpr const char* kOthersProgram =
    "another user's program, or a link or folder on its way, in a shared or world-writable folder is not started";
constexpr const char* kOpenProgramFolder =
    "a program or module in a folder other users can write (not sticky), or behind one, is not started or loaded";
constexpr const char* kWritableProgram = "a program or module other users can write is not started or loaded";
constexpr const char* kUntrustedProgram =
    "a program or module, or a folder or link on its way, that belongs to someone other than root, the caller or "
    "the owner of the program starting it is not started or loaded";
constexpr const char* kScript = "a script (\"#!\"), not a compiled program, is not started";
constexpr const char* kMovedOut = "a folder on the way was moved out of the output folder";

// A rule's refusal: EACCES, remembered for TakeGateRefusal with its reason.
int Refused(const char* reason) {
  t_refused = true;
  t_reason = reason;
  return EACCES;
}

// A part still to walk, and whether a link's text gave it (a ".." that leads out then is the
// link's doing).
struct Part {
  std::string text;
  bool fromLink = false;
};

// Puts the parts of `path` on `pending` (the next part to walk last), leaving out empty ones
// and ".".
void PushParts(std::string_view path, std::vector<Part>& pending, bool fromLink = false) {
  std::vector<Part> parts;
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(from, slash - from);
    if (!part.empty() && part != ".") parts.push_back({std::string(part), fromLink});
    from = slash + 1;
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}


bool SharedFolder(const struct stat& folder) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
}

// Where a walk ended: the folder reached and the last part in it ("" for the folder itself).
struct Walked {
  OwnedFd folder;
  std::string leaf;
  bool processLink = false;  // the last part is a link of the process file system, to follow
};

using WalkRules = GateWalkRules;

// Walks `path` as the kernel would, link by link, applying the sticky folders' rule to every
// link followed and, beneath a folder, refusing whatever leads out of it. 0 or an errno value.
int WalkTaking(std::string_view path, const WalkRules& rules, Walked& out) {
  const bool beneath = rules.beneath >= 0;
  const bool absolute = !path.empty() && path[0] == '/';
  if (beneath && absolute) return Refused(kNameLeadsOut);
  // The folders entered, each held: ".." is the one entered before, never a name looked up.
  std::vector<OwnedFd> chain;
  chain.emplace_back(beneath ? fcntl(rules.beneath, F_DUPFD_CLOEXEC, 3) : open(absolute ? "/" : ".", kWalk | O_DIRECTORY));
  if (chain.back().Get() < 0) return errno;
  // A program's way begins at the root: the folders above where the walk starts are on it too.
  if (rules.program && ProgramFolderRefusedAt(chain.back().Get(), rules.starter)) return EACCES;
  std::vector<Part> pending;
  PushParts(path, pending);
  for (int links = 0; !pending.empty();) {
    const std::string part = std::move(pending.back().text);
    const bool fromLink = pending.back().fromLink;
    pending.pop_back();
    const bool last = pending.empty() && !rules.allFolders;
    const int at = chain.back().Get();
    if (part == "..") {
      if (chain.size() > 1) {
        chain.pop_back();
      } else if (beneath) {
        return Refused(fromLink ? kLinkLeadsOut : kUpLeadsOut);
      } else {
        OwnedFd up(openat(at, "..", kWalk | O_DIRECTORY));
        if (up.Get() < 0) return errno;
        chain.back() = std::move(up);
      }
      continue;
    }
    struct stat info {};
    if (fstatat(at, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return errno;
      if (last) {
        out.folder = std::move(chain.back());
        out.leaf = part;
        return 0;
      }
      if (!rules.makeFolders) return ENOENT;
      if (mkdirat(at, part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
      pending.push_back({part, fromLink});  // looked at again, whoever made it
      continue;
    }
    if (rules.program && ProgramWayRefusesAt(at, info, rules.starter)) return EACCES;
    if (S_ISLNK(info.st_mode) && (!last || rules.followLast)) {
      if (++links > kMaxLinks) return ELOOP;
      if (SharedFolderRefusesAt(at, info.st_uid)) return Refused(kOthersLink);
      if (InProcessFileSystem(at)) {
        // A descriptor's or the process's own link: its text may be no path at all ("pipe:[7]")
        // or an old one ("... (deleted)"); the object it stands for is what the kernel reaches.
        if (beneath) return Refused(kLinkLeadsOut);
        if (last) {
          out.folder = std::move(chain.back());
          out.leaf = part;
          out.processLink = true;
          return 0;
        }
        OwnedFd next(openat(at, part.c_str(), kWalk));
        if (next.Get() < 0) return errno;
        if (rules.program && ProgramFolderRefusedAt(next.Get(), rules.starter)) return EACCES;
        chain.clear();
        chain.push_back(std::move(next));
        continue;
      }
      char link[kTorqMaxPath];
      const ssize_t n = readlinkat(at, part.c_str(), link, sizeof link - 1);
      if (n < 0) return errno;
      if (n == 0) return ENOENT;
      if (link[0] == '/') {
        if (beneath) return Refused(kLinkLeadsOut);
        chain.clear();
        chain.emplace_back(open("/", kWalk | O_DIRECTORY));
        if (chain.back().Get() < 0) return errno;
        if (rules.program && ProgramFolderRefusedAt(chain.back().Get(), rules.starter)) return EACCES;
      }
      PushParts(std::string_view(link, static_cast<std::size_t>(n)), pending, true);
      continue;
    }
    if (last) {
      out.folder = std::move(chain.back());
      out.leaf = part;
      return 0;
    }
    OwnedFd next(openat(at, part.c_str(), kWalk | O_NOFOLLOW | O_DIRECTORY));
    if (next.Get() < 0) return errno;
    chain.push_back(std::move(next));
  }
  out.folder = std::move(chain.back());
  out.leaf.clear();
  return 0;
}

// The same, ENOMEM when the walk's own memory cannot be had: the callers answer as the system
// calls they stand for, with an error, never an exception.
int Walk(std::string_view path, const WalkRules& rules, Walked& out) {
  try {
    return WalkTaking(path, rules, out);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

bool Writes(int flags) {
  return (flags & O_PATH) == 0 && ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0);
}

// Opens the last part of a walk. What is written is checked before the open (so another
// user's FIFO cannot hold it) and again on the file opened.
int OpenWalked(const Walked& walked, int flags, mode_t mode) {
  const int at = walked.folder.Get();
  const char* leaf = walked.leaf.empty() ? "." : walked.leaf.c_str();
  const bool checked = Writes(flags) && !walked.processLink;
  // An exclusive create makes a new entry or fails, whatever stands there.
  const bool exclusive = (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL);
  if (checked && !exclusive && !walked.leaf.empty()) {
    struct stat entry {};
    if (fstatat(at, leaf, &entry, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(entry.st_mode)) {
      struct stat folder {};
      if (fstat(at, &folder) == 0 && SharedFolder(folder)) {
        if (SharedFolderRefusesAt(at, entry.st_uid)) {
          errno = Refused(kOthersFile);
          return -1;
        }
        if (S_ISREG(entry.st_mode) && entry.st_nlink > 1) {
          errno = Refused(kLinkedFile);
          return -1;
        }
      }
    }
  }
  // The walk followed every link: one found at the last part now was put there since.
  const int fd = openat(at, leaf, flags | (walked.processLink ? 0 : O_NOFOLLOW), mode);
  if (fd < 0 || !checked) return fd;
  if (SharedWriteRefusedAt(at, fd)) {
    close(fd);
    errno = EACCES;  // the check named its rule
    return -1;
  }
  return fd;
}

int PlatformOpenHook(const char* name, int flags, mode_t mode) { return GateOpen(name, flags, mode); }

// The output name noted as confined, and the folder its last output was walked to.
struct Confined {
  std::string name;
  std::size_t base = 0;
};
Confined g_confined;
OwnedFd g_outputFolder;


// The walk of GateOutputName.
int WalkOutput(const std::string& name, std::string& spelled) {
  // The output folder as the user named it: the sticky folders' rule for its links.
  WalkRules base;
  base.allFolders = true;
  Walked folder;
  const std::string baseName = name.substr(0, g_confined.base);
  if (const int error = Walk(baseName.empty() ? "." : baseName, base, folder); error != 0) return error;
  WalkRules stored;
  stored.beneath = folder.folder.Get();
  stored.makeFolders = true;
  Walked walked;
  if (const int error = Walk(std::string_view(name).substr(g_confined.base), stored, walked); error != 0) return error;
  if (walked.leaf.empty()) return EISDIR;
  // A folder on the way that another user moved out of the output folder while it was walked
  // leaves the folder reached outside: the kernel's own ".." tells, as openat2 would.
  if (!StillBeneath(walked.folder.Get(), folder.folder.Get())) return Refused(kMovedOut);
  g_outputFolder = std::move(walked.folder);
  char held[64];
  std::snprintf(held, sizeof held, "/proc/self/fd/%d", g_outputFolder.Get());
  struct stat viaProc {}, direct {};
  // Without a process file system the name itself, as it was walked just now.
  if (stat(held, &viaProc) != 0 || fstat(g_outputFolder.Get(), &direct) != 0 || viaProc.st_ino != direct.st_ino ||
      viaProc.st_dev != direct.st_dev) {
    return 0;
  }
  spelled = std::string(held) + "/" + walked.leaf;
  return 0;
}

}  // namespace

int GateOpen(const char* name, int flags, mode_t mode) {
  if (name == nullptr || *name == '\0') {
    errno = ENOENT;
    return -1;
  }
  WalkRules rules;
  rules.followLast = (flags & O_NOFOLLOW) == 0;
  for (int attempt = 0;; ++attempt) {
    Walked walked;
    if (const int error = Walk(name, rules, walked); error != 0) {
      errno = error;
      return -1;
    }
    const int fd = OpenWalked(walked, flags, mode);
    // A link put at the last part after the walk looked: walked again, a few times.
    if (fd >= 0 || errno != ELOOP || !rules.followLast || attempt == 3) return fd;
  }
}

void InstallNameGate() { platform::SetFileOpenHook(&PlatformOpenHook); }

bool TakeGateRefusal() { return std::exchange(t_refused, false); }

const char* TakeGateRefusalReason() { return std::exchange(t_reason, nullptr); }

void ConfineOutputName(const std::string& name, std::size_t baseLength) {
  g_confined.name = name;
  g_confined.base = baseLength <= name.size() ? baseLength : name.size();
}

int GateOutputName(const std::string& name, std::string& spelled) {
  spelled = name;
  if (name.empty() || name != g_confined.name) return 0;
  const int error = WalkOutput(name, spelled);
  // A member's output the gate cannot walk is passed over as a refused one: the next member
  // has a name of its own.
  if (error != 0) t_refused = true;
  return error;
}

int GateFolderOf(const std::string& name, std::string& leaf) {
  WalkRules rules;
  rules.followLast = false;
  Walked walked;
  if (const int error = name.empty() ? ENOENT : Walk(name, rules, walked); error != 0) {
    errno = error;
    return -1;
  }
  if (walked.leaf.empty()) {
    errno = EISDIR;
    return -1;
  }
  leaf = std::move(walked.leaf);
  return walked.folder.Release();
}

int GateLook(std::string_view name, struct stat& info) {
  Walked walked;
  if (const int error = name.empty() ? ENOENT : Walk(name, {}, walked); error != 0) return error;
  // The walk followed every link but a process file system's own, which the system follows.
  const int flags = walked.leaf.empty() ? AT_EMPTY_PATH : walked.processLink ? 0 : AT_SYMLINK_NOFOLLOW;
  return fstatat(walked.folder.Get(), walked.leaf.c_str(), &info, flags) == 0 ? 0 : errno;
}

int GateRemove(std::string_view name) {
  WalkRules rules;
  rules.followLast = false;
  Walked walked;
  if (const int error = name.empty() ? ENOENT : Walk(name, rules, walked); error != 0) return error;
  if (walked.leaf.empty()) return EISDIR;
  return unlinkat(walked.folder.Get(), walked.leaf.c_str(), 0) == 0 ? 0 : errno;
}

int GateMakeFolders(const std::string& path) {
  if (path.empty()) return ENOENT;
  WalkRules rules;
  rules.allFolders = true;
  rules.makeFolders = true;
  Walked walked;
  return Walk(path, rules, walked);
}

std::string RandomLeaf(const char* prefix, const char* suffix) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6];
  if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {};
  std::string leaf = prefix;
  for (const unsigned char r : random) leaf.push_back(kLetters[r % (sizeof kLetters - 1)]);
  return leaf + suffix;
}

int WriteRefusedAt(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0) return 0;
  // Without a process file system the check by name, made before, stands.
  return errno == ENOENT ? 0 : errno;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool SharedFolderRefusesAt(int folderFd, uid_t owner) {
  struct stat info {};
  if (fstat(folderFd, &info) != 0) return false;
  const bool refused = SharedFolder(info) && owner != geteuid() && owner != info.st_uid;
  if (refused) Refused(kOthersFile);
  return refused;
}

bool SharedFolderRefuses(const std::string& path, uid_t owner) {
  const std::string folder = FolderOf(path);
  const OwnedFd fd(open(folder.empty() ? "." : folder.c_str(), kWalk | O_DIRECTORY));
  return fd.Get() >= 0 && SharedFolderRefusesAt(fd.Get(), owner);
}

bool SharedEntryRefusedAt(int folderFd, const char* leaf) {
  struct stat entry {}, folder {};
  if (fstatat(folderFd, leaf, &entry, AT_SYMLINK_NOFOLLOW) != 0 || fstat(folderFd, &folder) != 0) return false;
  const bool refused = SharedFolder(folder) && entry.st_uid != geteuid() && entry.st_uid != folder.st_uid;
  if (refused) Refused(kOthersEntry);
  return refused;
}

bool ProgramWayRefusesAt(int folderFd, const struct stat& entry, uid_t starter) {
  struct stat info {};
  if (fstat(folderFd, &info) != 0) {
    // A folder that cannot be looked at cannot be vouched for.
    Refused(kOpenProgramFolder);
    return true;
  }
  const uid_t owner = entry.st_uid;
  const bool sticky = (info.st_mode & S_ISVTX) != 0;
  if ((sticky || (info.st_mode & S_IWOTH) != 0) && owner != geteuid() && owner != info.st_uid) {
    Refused(kOthersProgram);
    return true;
  }
  // The owner of a file may rewrite it, the owner of a folder or link may change where it leads.
  if (!TrustedOwner(owner, starter)) {
    Refused(kUntrustedProgram);
    return true;
  }
  // Without the sticky bit whoever may write the folder may rename any entry of it away and put
  // their own (or a link to any file) in its place, between a look and a start. Its group
  // counts as other users unless it is the folder owner's own.
  if (!sticky && OthersMayWrite(info, folderFd)) {
    Refused(kOpenProgramFolder);
    return true;
  }
  return false;
}

bool ProgramFolderRefusedAt(int folderFd, uid_t starter) {
  OwnedFd at(fcntl(folderFd, F_DUPFD_CLOEXEC, 3));
  for (int depth = 0; at.Get() >= 0 && depth < 4096; ++depth) {
    struct stat here {}, up {};
    OwnedFd parent(openat(at.Get(), "..", kWalk | O_DIRECTORY));
    if (fstat(at.Get(), &here) != 0 || parent.Get() < 0 || fstat(parent.Get(), &up) != 0) break;
    if (up.st_dev == here.st_dev && up.st_ino == here.st_ino) {
      // The root, its own parent: no folder holds it.
      if (TrustedOwner(here.st_uid, starter)) return false;
      Refused(kUntrustedProgram);
      return true;
    }
    if (ProgramWayRefusesAt(parent.Get(), here, starter)) return true;
    at = std::move(parent);
  }
  // A folder above that cannot be looked at cannot be vouched for.
  Refused(kOpenProgramFolder);
  return true;
}

bool ProgramFileRefused(const struct stat& file, int fd, uid_t starter) {
  if (!TrustedOwner(file.st_uid, starter)) {
    Refused(kUntrustedProgram);
    return true;
  }
  if (!OthersMayWrite(file, fd)) return false;
  Refused(kWritableProgram);
  return true;
}

bool ScriptRefusedAt(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const OwnedFd file(open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  char start[2] = {};
  if (file.Get() < 0 || pread(file.Get(), start, sizeof start, 0) != static_cast<ssize_t>(sizeof start) ||
      start[0] != '#' || start[1] != '!') {
    return false;
  }
  Refused(kScript);
  return true;
}

bool SharedWriteRefusedAt(int folderFd, int fd) {
  struct stat folder {}, file {};
  if (fstat(folderFd, &folder) != 0 || fstat(fd, &file) != 0 || !SharedFolder(folder)) return false;
  if (SharedFolderRefusesAt(folderFd, file.st_uid)) return true;
  if (S_ISREG(file.st_mode) && file.st_nlink > 1) {
    Refused(kLinkedFile);
    return true;
  }
  return false;
}

bool InProcessFileSystem(int folderFd) {
  struct statfs info {};
  return fstatfs(folderFd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// Whether the folder `fd` lies beneath (or is) the folder `base`, by the parents the kernel
// finds for it now.
bool StillBeneath(int fd, int base) {
  struct stat top {};
  if (fstat(base, &top) != 0) return false;
  OwnedFd at(fcntl(fd, F_DUPFD_CLOEXEC, 3));
  for (int depth = 0; at.Get() >= 0 && depth < 4096; ++depth) {
    struct stat here {};
    if (fstat(at.Get(), &here) != 0) return false;
    if (here.st_dev == top.st_dev && here.st_ino == top.st_ino) return true;
    OwnedFd parent(openat(at.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat up {};
    // The root of the file system is its own parent: the base was not met on the way.
    if (parent.Get() < 0 || fstat(parent.Get(), &up) != 0 || (up.st_dev == here.st_dev && up.st_ino == here.st_ino)) {
      return false;
    }
    at = std::move(parent);
  }
  return false;
}

int GateWalk(std::string_view path, const GateWalkRules& rules, int& folder, std::string& leaf, bool& processLink) {
  Walked walked;
  folder = -1;
  if (const int error = Walk(path, rules, walked); error != 0) return error;
  folder = walked.folder.Release();
  leaf = std::move(walked.leaf);
  processLink = walked.processLink;
  return 0;
}

}  // namespace torq
