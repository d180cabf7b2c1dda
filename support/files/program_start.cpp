#include "support/files/program_start.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/files/name_gate.h"
#include "support/files/program_trust.h"

namespace torq {

int JudgeProgram(const std::string& path, JudgedProgram& judged, uid_t starter) {
  GateWalkRules rules;
  rules.program = true;
  rules.starter = starter;
  if (const int error = path.empty() ? ENOENT : GateWalk(path, rules, judged.folder.Out(), judged.leaf, judged.processLink);
      error != 0) {
    return error;
  }
  if (judged.leaf.empty()) return EISDIR;
  // The walk followed every link: one found at the last part now was put there since.
  judged.file.Reset(openat(judged.folder.Get(), judged.leaf.c_str(),
                           O_PATH | O_CLOEXEC | (judged.processLink ? 0 : O_NOFOLLOW)));
  if (judged.file.Get() < 0) return errno;
  if (fstat(judged.file.Get(), &judged.info) != 0) return errno;
  if (!S_ISREG(judged.info.st_mode)) return S_ISDIR(judged.info.st_mode) ? EISDIR : ENOEXEC;
  // The file opened is judged again: the entry the walk looked at may have been replaced since.
  if (!judged.processLink && ProgramWayRefusesAt(judged.folder.Get(), judged.info, starter)) return EACCES;
  if (ProgramFileRefused(judged.info, judged.file.Get(), starter)) return EACCES;
  return 0;
}

int OpenProgram(const std::string& path) {
  JudgedProgram judged;
  int error = JudgeProgram(path, judged, CodeOwner());
  if (error == EISDIR || error == ENOEXEC) error = EACCES;  // as execve answers for anything else
  if (error == 0 && ScriptRefusedAt(judged.file.Get())) error = EACCES;
  if (error == 0) return judged.file.Release();
  errno = error;
  return -1;
}

bool MayExecute(int program) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", program);
  return faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

void StartProgram(int program, char* const argv[], char* const envp[]) {
  // The torq programs are ELF files: a close-on-exec descriptor serves (OpenProgram refuses a
  // script, whose interpreter would need one left open).
  execveat(program, "", argv, envp, AT_EMPTY_PATH);
}

int OpenNullDevice(int flags) { return open("/dev/null", flags); }

int OpenProcessCounters(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(pid));
  return open(path, O_RDONLY | O_CLOEXEC);
}

}  // namespace torq
