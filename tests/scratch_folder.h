// Where the tests make their folders. The temporary folder serves unless it cannot do what the
// tests do there: start programs and load modules (a /tmp mounted noexec cannot), and, run as
// root, let the other users a test acts as in (a TMPDIR private to root cannot, as pam_tmpdir
// makes it). Then the first of a folder beside the build, /tmp and /var/tmp that can serves.
#pragma once
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "temp_folder.h"

namespace torqtest {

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

inline bool ServesAsScratch(const std::filesystem::path& dir) {
  return ProgramsRunIn(dir) && (geteuid() != 0 || OpenToEveryone(dir));
}

inline std::filesystem::path ScratchRoot() {
  const std::filesystem::path temp = TempFolder();
  if (ServesAsScratch(temp)) return temp;
  // Made open to all, whatever the umask: it holds only the test folders, each closed or opened
  // by its own test.
  const std::filesystem::path beside = std::filesystem::path(TORQ_BIN_DIR).parent_path() / "scratch";
  std::error_code error;
  std::filesystem::create_directories(beside, error);
  std::filesystem::permissions(beside, std::filesystem::perms(0755), error);
  for (const std::filesystem::path& dir : {beside, std::filesystem::path("/tmp"), std::filesystem::path("/var/tmp")}) {
    if (std::filesystem::is_directory(dir, error) && ServesAsScratch(dir)) return dir;
  }
  return temp;  // none serves better: the tests that need what it lacks say so
}

// A new folder of the test's own below ScratchRoot(), named `stem` and six random characters
// (mode 0700); empty when none could be made.
inline std::string NewScratchFolder(const std::string& stem) {
  std::string name = (ScratchRoot() / (stem + "_XXXXXX")).string();
  return ::mkdtemp(name.data()) != nullptr ? name : std::string();
}

}  // namespace torqtest
