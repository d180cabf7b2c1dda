#include "support/files/program_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/files/name_gate.h"

namespace torq {

int OpenProgram(const std::string& path) {
  GateWalkRules rules;
  rules.program = true;
  int folder = -1;
  std::string leaf;
  bool processLink = false;
  if (const int error = path.empty() ? ENOENT : GateWalk(path, rules, folder, leaf, processLink); error != 0) {
    errno = error;
    return -1;
  }
  int error = 0;
  // The walk followed every link: one found at the last part now was put there since.
  const int fd = leaf.empty() ? -1 : openat(folder, leaf.c_str(), O_PATH | O_CLOEXEC | (processLink ? 0 : O_NOFOLLOW));
  struct stat info {};
  if (fd < 0) {
    error = leaf.empty() ? EISDIR : errno;
  } else if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = EACCES;  // as execve answers for anything else
  } else if (!processLink && ProgramWayRefusesAt(folder, info.st_uid)) {
    // The file opened, judged again: the entry looked at may have been replaced since.
    error = EACCES;
  }
  close(folder);
  if (error == 0) return fd;
  if (fd >= 0) close(fd);
  errno = error;
  return -1;
}

bool MayExecute(int program) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", program);
  return faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

void StartProgram(int program, char* const argv[], char* const envp[]) {
  // The torq programs are ELF files: a close-on-exec descriptor serves (a script would need one
  // left open for its interpreter).
  execveat(program, "", argv, envp, AT_EMPTY_PATH);
}

int OpenNullDevice(int flags) { return open("/dev/null", flags); }

int OpenProcessCounters(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(pid));
  return open(path, O_RDONLY | O_CLOEXEC);
}

}  // namespace torq
