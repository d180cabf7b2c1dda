// Where the tests make their folders and files: every test takes it from here, none takes TMPDIR
// itself. The temporary folder serves unless it cannot do what the tests do there: start
// programs and load modules (a /tmp mounted noexec cannot); take new files and exchange two names
// in one step, as the programs do to put a file in place (a folder the user may not write, as a
// TMPDIR inherited from another user is, a read-only one, FUSE, NFS and CIFS cannot); be named
// in a parameter and stay one folder in an output name (no "," "(" ")" or "\", and room for names
// beneath); and, run as root, let the other users a test acts as in (a TMPDIR private to root
// cannot, as pam_tmpdir makes it). Then the first of a folder beside the build, /tmp and
// /var/tmp that can serves, and is the TMPDIR of the programs the tests start. The folder is
// named as the system resolves it, free of links, as the programs name the files in it.
#pragma once
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace torqtest {

// The temporary folder as mktemp takes it: TMPDIR, or /tmp where TMPDIR is unset or empty
// (std::filesystem::temp_directory_path throws on an empty one). Only ScratchRoot() takes it.
inline std::filesystem::path TempFolder() {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  return error || temp.empty() ? std::filesystem::path("/tmp") : temp;
}

// Whether programs may run from files on `dir`'s file system.
inline bool ProgramsRunIn(const std::filesystem::path& dir) {
  struct statvfs info {};
  return statvfs(dir.c_str(), &info) == 0 && (info.f_flag & ST_NOEXEC) == 0;
}

// Whether every user may pass through each folder from the root down to `dir`.
inline bool OpenToEveryone(const std::filesystem::path& dir) {
  std::error_code error;
  for (std::filesystem::path at = std::filesystem::absolute(dir, error);; at = at.parent_path()) {
    struct stat info {};
    if (error || stat(at.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (at == at.parent_path()) return true;
  }
}

// Whether new files can be made in `dir` (not where the user may not write, nor on a read-only
// file system) and two names there trade places in one step (renameat2 RENAME_EXCHANGE). The
// probe's files are removed again, so a folder passed over is left as it was found.
inline bool ExchangesNames(const std::filesystem::path& dir) {
  std::string first = (dir / ".torq-exchange-probe-XXXXXX").string();
  const int fd = ::mkstemp(first.data());
  if (fd < 0) return false;
  ::close(fd);
  const std::string second = first + "-2";
  bool exchanged = false;
  if (const int other = ::open(second.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); other >= 0) {
    ::close(other);
    exchanged = ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0;
    ::unlink(second.c_str());
  }
  ::unlink(first.c_str());
  return exchanged;
}

// Whether a parameter can carry `dir` (and the names beneath it) as a value: "," "(" and ")"
// end one, a "\" in a typed output name separates folders as "/" does, and a full name may
// have at most 254 characters. Nor may it hold a control character (a tab, a new line): the
// programs show one escaped ("\x09") in what they say, where the tests look for the name as it
// is. The tests make names of up to 55 characters beneath the folder (its test folder's
// included); the few that restore a stored full name beneath their own folder, doubling its
// length, skip where that cannot fit.
inline bool NamedInParameters(const std::filesystem::path& dir) {
  constexpr std::size_t kLongest = 200;
  const std::string& name = dir.string();
  const bool control = std::any_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  });
  return name.size() <= kLongest && name.find_first_of(",()\\") == std::string::npos && !control;
}

inline bool ServesAsScratch(const std::filesystem::path& dir) {
  return ProgramsRunIn(dir) && (geteuid() != 0 || OpenToEveryone(dir)) && NamedInParameters(dir) &&
         ExchangesNames(dir);
}

// `dir` free of links; as it is where it cannot be resolved.
inline std::filesystem::path Resolved(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(dir, error);
  return error ? dir : resolved;
}

inline std::filesystem::path ScratchRoot() {
  static const std::filesystem::path root = [] {
    const std::filesystem::path temp = Resolved(TempFolder());
    if (ServesAsScratch(temp)) return temp;
    // Made open to all, whatever the umask: it holds only the test folders, each closed or
    // opened by its own test.
    const std::filesystem::path beside = std::filesystem::path(TORQ_BIN_DIR).parent_path() / "scratch";
    std::error_code error;
    std::filesystem::create_directories(beside, error);
    std::filesystem::permissions(beside, std::filesystem::perms(0755), error);
    for (const std::filesystem::path& dir : {beside, std::filesystem::path("/tmp"), std::filesystem::path("/var/tmp")}) {
      if (!std::filesystem::is_directory(dir, error) || !ServesAsScratch(Resolved(dir))) continue;
      // The programs the tests start that make temporary files of their own (valgrind cannot
      // start without one) make them there too, and leave the folder passed over as it was.
      ::setenv("TMPDIR", Resolved(dir).c_str(), 1);
      return Resolved(dir);
    }
    return temp;  // none serves better: the tests that need what it lacks say so
  }();
  return root;
}

// A new folder of the test's own below ScratchRoot(), named `stem` and six random characters
// (mode 0700); empty when none could be made.
inline std::string NewScratchFolder(const std::string& stem) {
  std::string name = (ScratchRoot() / (stem + "_XXXXXX")).string();
  return ::mkdtemp(name.data()) != nullptr ? name : std::string();
}

// Removes `path` with all it holds, what the test gave other users or closed to all included.
// Where a first try is refused (root left without CAP_DAC_OVERRIDE may not enter or empty a
// folder another user owns or that is closed), everything beneath is taken back (owner, then
// modes) and removed again. Whether nothing is left.
inline bool RemoveTree(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  if (!error) return true;
  const auto takeBack = [](const auto& self, const std::filesystem::path& at) -> void {
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0) return;
    if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) {
      static_cast<void>(::lchown(at.c_str(), ::geteuid(), ::getegid()));
    }
    if (!S_ISDIR(info.st_mode)) return;
    // A folder now its own may be opened to its owner; one still another's, to all (CAP_FOWNER).
    ::chmod(at.c_str(), ::lstat(at.c_str(), &info) == 0 && info.st_uid == ::geteuid() ? 0700 : 0777);
    std::error_code walk;
    for (const auto& entry : std::filesystem::directory_iterator(at, walk)) self(self, entry.path());
  };
  takeBack(takeBack, path);
  std::filesystem::remove_all(path, error);
  return !error;
}

// A NewScratchFolder() removed with all it holds however the test ends; Path() is empty when
// none could be made.
class OwnScratchFolder {
 public:
  explicit OwnScratchFolder(const std::string& stem) : path_(NewScratchFolder(stem)) {}
  ~OwnScratchFolder() {
    if (!path_.empty()) RemoveTree(path_);
  }
  OwnScratchFolder(const OwnScratchFolder&) = delete;
  OwnScratchFolder& operator=(const OwnScratchFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace torqtest
