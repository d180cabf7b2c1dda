#include "support/shared_folders.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <string_view>
#include <utility>
#include <vector>

#include "support/build_stamp.h"
#include "support/paths.h"

TORQ_BUILD_STAMP("TorqShared")

namespace torq {
namespace {

// A descriptor closed with its object.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Reset(); }
  void Reset(int fd = -1) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Puts the parts of `path` on `pending` (the next part to walk last), leaving out empty ones
// and ".".
void PushParts(std::string_view path, std::vector<std::string>& pending) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  while (from <= path.size()) {
    std::size_t slash = path.find('/', from);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view part = path.substr(from, slash - from);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    from = slash + 1;
  }
  pending.insert(pending.end(), parts.rbegin(), parts.rend());
}

bool InProcessFileSystem(int folderFd) {
  struct statfs info {};
  return fstatfs(folderFd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

constexpr int kWalk = O_PATH | O_CLOEXEC;
constexpr int kMaxLinks = 40;  // as the kernel, so a loop of links ends as its walk does

}  // namespace

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool SharedFolderRefusesAt(int folderFd, uid_t owner) {
  struct stat info {};
  if (fstat(folderFd, &info) != 0) return false;
  const bool shared = (info.st_mode & S_ISVTX) != 0 && (info.st_mode & S_IWOTH) != 0;
  return shared && owner != geteuid() && owner != info.st_uid;
}

bool SharedFolderRefuses(const std::string& path, uid_t owner) {
  const std::string folder = FolderOf(path);
  const Fd fd(open(folder.empty() ? "." : folder.c_str(), kWalk | O_DIRECTORY));
  return fd.Get() >= 0 && SharedFolderRefusesAt(fd.Get(), owner);
}

bool FolderLinksRefused(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (folder.empty()) return false;
  // The walk holds the folder reached, never its name: ".." is that folder's parent, as the
  // kernel finds it.
  Fd at(open(folder[0] == '/' ? "/" : ".", kWalk | O_DIRECTORY));
  if (at.Get() < 0) return false;
  std::vector<std::string> pending;
  PushParts(folder, pending);
  for (int links = 0; !pending.empty();) {
    const std::string part = std::move(pending.back());
    pending.pop_back();
    struct stat info {};
    if (fstatat(at.Get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISLNK(info.st_mode)) {
      at.Reset(openat(at.Get(), part.c_str(), kWalk | O_NOFOLLOW));
      if (at.Get() < 0) return false;
      continue;
    }
    if (++links > kMaxLinks) return false;
    if (SharedFolderRefusesAt(at.Get(), info.st_uid)) return true;
    if (InProcessFileSystem(at.Get())) {
      // A descriptor's or the process's own link: its text may be no path at all ("pipe:[7]")
      // or an old one ("... (deleted)"); the object it stands for is what the kernel reaches.
      at.Reset(openat(at.Get(), part.c_str(), kWalk));
      if (at.Get() < 0) return false;
      continue;
    }
    char link[kTorqMaxPath];
    const ssize_t n = readlinkat(at.Get(), part.c_str(), link, sizeof link - 1);
    if (n <= 0) return false;
    link[n] = '\0';
    if (link[0] == '/') {
      at.Reset(open("/", kWalk | O_DIRECTORY));
      if (at.Get() < 0) return false;
    }
    PushParts(std::string_view(link, static_cast<std::size_t>(n)), pending);
  }
  return false;
}

}  // namespace torq
