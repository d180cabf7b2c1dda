#include "support/files/place.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "support/build_stamp.h"
#include "support/files/name_gate.h"
#include "support/paths.h"
#include "support/platform/file_io.h"

TORQ_BUILD_STAMP("TorqPlaces")

namespace torq {
namespace {

// Folders walked in this run, by the text they were walked from: a run that reaches many files in
// one folder walks it once.
struct Walked {
  std::string text;
  std::shared_ptr<const HeldFolder> folder;
};
std::vector<Walked> g_folders;
constexpr std::size_t kFoldersHeld = 8;

// Texts whose folder stands for something else at each use (a descriptor's number).
bool Transient(std::string_view text) { return text.starts_with("/proc/") || text.starts_with("/dev/fd"); }

// Texts kept with the folder they led to. A relative one keeps its meaning as long as the process
// keeps its current folder, which none of the programs changes.
bool Kept(std::string_view text) { return !Transient(text); }

void ForgetFolder(const std::string& text) {
  std::erase_if(g_folders, [&text](const Walked& walked) { return walked.text == text; });
}

// The folder `text` leads to, walked once: `checked` looks whether a folder held was removed since
// (a caller that learns it from its own call's ENOENT need not).
int HeldFolderOf(const std::string& text, std::shared_ptr<const HeldFolder>& out, bool checked = true) {
  const bool keep = Kept(text);
  if (keep) {
    for (auto it = g_folders.begin(); it != g_folders.end(); ++it) {
      if (it->text != text) continue;
      // A folder removed since is walked anew: its name may stand for a new one.
      struct stat info {};
      if (!checked || (fstat(it->folder->Get(), &info) == 0 && info.st_nlink > 0)) {
        out = it->folder;
        return 0;
      }
      g_folders.erase(it);
      break;
    }
  }
  int fd = -1;
  std::string leaf;
  bool processLink = false;
  if (const int error = GateWalk(text, {.allFolders = true}, fd, leaf, processLink); error != 0) return error;
  out = std::make_shared<const HeldFolder>(fd);
  if (keep) {
    if (g_folders.size() >= kFoldersHeld) g_folders.erase(g_folders.begin());
    g_folders.push_back({text, out});
  }
  return 0;
}


struct Confined {
  std::string name;
  std::size_t base = 0;
};
Confined g_confined;


// What the entry at `place` is for a run that writes it (no link followed there): 0 to replace,
// kGateWrittenInPlace, kGateWrittenOver, an errno value, or 1 for a link (in `info`).
int Judge(const Place& place, struct stat& info) {
  info = {};
  if (place.Leaf().empty()) return kGateWrittenInPlace;
  // Not there (or not to be looked at): creating the file tells what is wrong, if anything.
  if (place.Look(info) != 0) {
    info = {};
    return 0;
  }
  // Every kind of entry: another user's FIFO or device there must not receive what this run
  // writes any more than a file of theirs.
  if (SharedFolderRefusesAt(place.Folder(), info.st_uid)) return EACCES;
  if (S_ISREG(info.st_mode)) {
    // Replacing must not take away the protection a plain open for writing would respect.
    if (faccessat(place.Folder(), place.Leaf().c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return errno;
    return ReplaceRefusedAt(place) == 0 ? 0 : kGateWrittenOver;
  }
  if (!S_ISLNK(info.st_mode) || InProcessFileSystem(place.Folder())) return kGateWrittenInPlace;
  return 1;
}

}  // namespace

HeldFolder::~HeldFolder() {
  if (fd_ >= 0) close(fd_);
}

int Place::Look(struct stat& info) const {
  if (!Held()) return EBADF;
  const char* leaf = leaf_.empty() ? "" : leaf_.c_str();
  return fstatat(Folder(), leaf, &info, AT_SYMLINK_NOFOLLOW | (leaf_.empty() ? AT_EMPTY_PATH : 0)) == 0 ? 0 : errno;
}

std::optional<FileId> Place::Id() const {
  struct stat info {};
  if (Look(info) != 0) return std::nullopt;
  return IdOf(info);
}

int Place::Remove() const {
  if (!Held() || leaf_.empty()) return Held() ? EISDIR : EBADF;
  return unlinkat(Folder(), leaf_.c_str(), 0) == 0 ? 0 : errno;
}

int Place::OpenReading() const {
  if (!Held() || leaf_.empty()) {
    errno = Held() ? EISDIR : EBADF;
    return -1;
  }
  return openat(Folder(), leaf_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

std::string PlaceSpelling(const Place& place) {
  // A descriptor's own link (/dev/stdout) is opened as it was named: its folder's spelling would
  // name another process file system entry.
  if (InProcessFileSystem(place.Folder())) return place.Shown();
  return "/proc/self/fd/" + std::to_string(place.Folder()) + "/" + place.Leaf();
}

int PlaceOpen(const char* name, int flags, mode_t mode) {
  // What is written, and a path descriptor (which would stand for a link itself), take the
  // gate's whole road.
  const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC | O_PATH)) != 0;
  if (name == nullptr || *name == '\0' || writes) return GateOpen(name, flags, mode);
  const std::string_view text(name);
  const std::size_t slash = text.rfind('/');
  const std::string leaf(slash == std::string_view::npos ? text : text.substr(slash + 1));
  if (leaf.empty() || leaf == "." || leaf == ".." || !Kept(text)) return GateOpen(name, flags, mode);
  const std::string folderText = slash == std::string_view::npos ? std::string(".") : std::string(text.substr(0, slash + 1));
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::shared_ptr<const HeldFolder> folder;
    if (HeldFolderOf(folderText, folder, false) != 0) break;
    const int fd = openat(folder->Get(), leaf.c_str(), flags | O_NOFOLLOW, mode);
    if (fd >= 0) return fd;
    // Not there: perhaps the folder held was removed and another took its name; walked anew once.
    if (errno == ENOENT && attempt == 0) {
      ForgetFolder(folderText);
      continue;
    }
    // A link at the last part is followed by the gate's rules; other errors are the system's.
    if (errno != ELOOP) return -1;
    break;
  }
  return GateOpen(name, flags, mode);
}

void InstallPlaces() {
  InstallNameGate();
  platform::SetFileOpenHook(&PlaceOpen);
}

int PlaceOf(const std::string& name, Place& out) { return PlaceOf(name, out, true); }

int PlaceOf(const std::string& name, Place& out, bool checked) {
  out.Reset();
  if (name.empty()) return ENOENT;
  const std::size_t slash = name.rfind('/');
  const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..") {
    // A folder itself: walked whole.
    int fd = -1;
    std::string last;
    bool processLink = false;
    if (const int error = GateWalk(name, {.followLast = false}, fd, last, processLink); error != 0) return error;
    out = Place(std::make_shared<const HeldFolder>(fd), last, name);
    return 0;
  }
  std::shared_ptr<const HeldFolder> folder;
  const std::string text = slash == std::string::npos ? std::string(".") : name.substr(0, slash + 1);
  if (const int error = HeldFolderOf(text, folder, checked); error != 0) return error;
  out = Place(std::move(folder), leaf, name);
  return 0;
}

std::string ReachedName(const std::string& name) {
  Place place;
  if (PlaceOf(name, place) != 0 || place.Leaf().empty() || place.Leaf() == "." || place.Leaf() == "..") return {};
  char held[64], folder[kTorqMaxPath];
  std::snprintf(held, sizeof held, "/proc/self/fd/%d", place.Folder());
  const ssize_t n = readlink(held, folder, sizeof folder - 1);
  if (n <= 0 || folder[0] != '/') return {};
  folder[n] = '\0';
  // The name read back must lead to the folder held (not one removed, " (deleted)", or moved).
  struct stat named {}, walked {};
  if (stat(folder, &named) != 0 || fstat(place.Folder(), &walked) != 0 || !SameFile(named, walked)) return {};
  std::string reached(folder, static_cast<std::size_t>(n));
  if (reached.back() != '/') reached += '/';
  return reached + place.Leaf();
}

int WrittenPlace(const std::string& name, Place& out, struct stat* found) {
  std::string path = name, shown = name;
  Place previous;  // the folder a relative link is read from, held while its text is walked
  for (int hops = 0; hops < 40; ++hops) {
    Place place;
    if (const int error = PlaceOf(path, place); error != 0) return error;
    place.SetShown(shown);
    struct stat info {};
    const int kind = Judge(place, info);
    if (kind != 1) {
      if (found != nullptr) *found = info;
      out = std::move(place);
      return kind;
    }
    char link[kTorqMaxPath];
    const ssize_t n = readlinkat(place.Folder(), place.Leaf().c_str(), link, sizeof link - 1);
    if (n <= 0) {
      out = std::move(place);
      return kGateWrittenInPlace;
    }
    const std::string text(link, static_cast<std::size_t>(n));
    if (text[0] == '/') {
      path = shown = text;
    } else {
      path = "/proc/self/fd/" + std::to_string(place.Folder()) + "/" + text;
      shown = torq::FolderOf(shown) + text;
    }
    previous = std::move(place);
  }
  return ELOOP;
}

int LookNamed(const std::string& name, struct stat& info) {
  Place place;
  if (const int error = PlaceOf(name, place, false); error != 0) return error;
  const int error = LookFollowing(place, info);
  // Nothing there: unless the folder held was removed since (a new one may have its name), so it is.
  struct stat folder {};
  if (error != ENOENT || (fstat(place.Folder(), &folder) == 0 && folder.st_nlink > 0)) return error;
  if (const int again = PlaceOf(name, place, true); again != 0) return again;
  return LookFollowing(place, info);
}

std::optional<FileId> IdOfNamed(const std::string& name) {
  struct stat info {};
  if (LookNamed(name, info) != 0) return std::nullopt;
  return IdOf(info);
}

int LookFollowing(const Place& place, struct stat& info) {
  if (!place.Held()) return EBADF;
  const int flags = place.Leaf().empty() ? AT_EMPTY_PATH : 0;
  return fstatat(place.Folder(), place.Leaf().c_str(), &info, flags) == 0 ? 0 : errno;
}

bool HoldNamed(HeldFiles& files, const std::string& name) {
  Place place;
  if (PlaceOf(name, place) != 0) return false;
  return files.HoldOpened(place.Leaf().empty() ? fcntl(place.Folder(), F_DUPFD_CLOEXEC, 3)
                                               : openat(place.Folder(), place.Leaf().c_str(), O_PATH | O_CLOEXEC));
}

int ReplaceRefusedAt(const Place& place) {
  if (faccessat(place.Folder(), ".", W_OK | X_OK, AT_EACCESS) != 0) return errno;
  struct stat file {}, dir {};
  if (place.Look(file) != 0 || fstat(place.Folder(), &dir) != 0) return 0;
  // In a sticky folder only the file's owner, the folder's owner or root may rename over it.
  const uid_t me = geteuid();
  if ((dir.st_mode & S_ISVTX) != 0 && me != 0 && file.st_uid != me && dir.st_uid != me) return EPERM;
  return 0;
}

void ConfineOutputPlace(const std::string& name, std::size_t baseLength) {
  // The gate keeps the same note: its walk tells the reason when a place cannot be had.
  ConfineOutputName(name, baseLength);
  g_confined.name = name;
  g_confined.base = baseLength <= name.size() ? baseLength : name.size();
}

int OutputPlace(const std::string& name, Place& out, struct stat* found) {
  out.Reset();
  if (found != nullptr) *found = {};
  if (name.empty() || name != g_confined.name) return WrittenPlace(name, out, found);
  const std::string baseName = name.substr(0, g_confined.base);
  const std::string stored = name.substr(g_confined.base);
  std::shared_ptr<const HeldFolder> base;
  // The output folder judged once is the one every member goes to, however its name changes.
  int error = HeldFolderOf(baseName.empty() ? "." : baseName, base, false);
  if (error == 0 && stored.find('/') == std::string::npos && stored != "." && stored != ".." && !stored.empty()) {
    // A last part alone stands in the output folder itself; a link there is walked below.
    Place place(base, stored, name);
    struct stat info {};
    const int kind = Judge(place, info);
    if (kind != 1) {
      if (found != nullptr) *found = info;
      out = std::move(place);
      return kind;
    }
  }
  int fd = -1;
  std::string leaf;
  bool processLink = false;
  if (error == 0) error = GateWalk(stored, {.beneath = base->Get(), .makeFolders = true}, fd, leaf, processLink);
  std::shared_ptr<const HeldFolder> folder = fd >= 0 ? std::make_shared<const HeldFolder>(fd) : nullptr;
  if (error == 0 && leaf.empty()) error = EISDIR;
  // A folder on the way that another user moved out of the output folder while it was walked
  // leaves the folder reached outside: the kernel's own ".." tells, as openat2 would.
  if (error == 0 && stored.find('/') != std::string::npos && !StillBeneath(fd, base->Get())) error = EACCES;
  if (error != 0) {
    // The gate tells the reason and notes the refusal: the next member has a name of its own.
    std::string spelled;
    const int gated = GateOutputName(name, spelled);
    return gated != 0 ? gated : error;
  }
  Place place(std::move(folder), leaf, name);
  struct stat info {};
  const int kind = Judge(place, info);
  if (found != nullptr) *found = info;
  // The walk followed every link beneath the output folder: one found now was put there since.
  if (kind == 1) return GateOutputName(name, leaf) != 0 ? EACCES : ELOOP;
  out = std::move(place);
  return kind;
}

}  // namespace torq
