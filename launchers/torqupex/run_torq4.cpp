#include "launchers/torqupex/run_torq4.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/files/program_path.h"
#include "support/files/name_gate.h"
#include "support/files/program_start.h"
#include "support/shown_names.h"
#include "support/platform/spawn.h"

namespace {

constexpr char kProgram[] = "torq4";
constexpr char kLogFile[] = "torq4.log";
// A start failure carries the system's error number under this tag, so that it never reads as
// one of torq4's own codes.
constexpr std::int32_t kSystemErrorTag = 0x0F000000;

// The folders PATH names, or the system's default path when it is unset.
std::string SearchPath() {
  if (const char* search = std::getenv("PATH")) return search;
  const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return {};
  std::string standard(size, '\0');
  ::confstr(_CS_PATH, standard.data(), size);
  standard.resize(size - 1);
  return standard;
}

// "torq4.log" in the current folder, for appending. Another user may have planted a link or a
// FIFO under that name: a link is not followed, opening does not wait for a reader, and only a
// regular file is written; in a sticky, world-writable folder, only the caller's own or the
// folder owner's with one link (see the name gate). -1 when there is no log to write.
int OpenLog() {
  const int fd = torq::GateOpen(kLogFile, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  struct stat info {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || torq::SharedFolderRefuses(kLogFile, info.st_uid) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The program `path` opened for starting when it is there and may be executed; -1 else, with
// `refused` set when a rule of the gate refused it (the search then ends there, named).
int Candidate(const std::string& path, std::string& refused) {
  torq::TakeGateRefusalReason();
  const int fd = torq::OpenProgram(path);
  if (fd < 0) {
    if (const char* reason = torq::TakeGateRefusalReason()) refused = "*ERROR* " + ShownName(path) + ": " + reason + "\n";
    return -1;
  }
  if (torq::MayExecute(fd)) return fd;
  ::close(fd);
  return -1;
}

}  // namespace

int OpenTorq4(std::string& refused) {
  refused.clear();
  char module[4096];
  if (torq::platform::ModulePath(reinterpret_cast<const void*>(&OpenTorq4), module, sizeof module) > 0) {
    std::string beside = module;
    beside.erase(beside.rfind('/') + 1);
    beside += kProgram;
    if (const int fd = Candidate(beside, refused); fd >= 0 || !refused.empty()) return fd;
  }
  // Only absolute folders: an empty or relative entry would run whatever lies in the caller's
  // current folder.
  const std::string dirs = SearchPath();
  std::size_t start = 0;
  while (start < dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      if (const int fd = Candidate(dir + "/" + kProgram, refused); fd >= 0 || !refused.empty()) return fd;
    }
    start = end + 1;
  }
  return -1;
}

std::int32_t RunTorq4(TArgv& argv, const char* program) {
  // The log is optional: without it the child runs without error output.
  const int log = OpenLog();
  std::string refused;
  const int torq4 = OpenTorq4(refused);
  int error = torq4 >= 0 ? 0 : refused.empty() ? ENOENT : EACCES;
  torq::platform::ChildProcess child;
  if (error == 0) {
    torq::platform::SpawnRequest request;
    request.program = torq4;
    request.argv = argv.Items();
    request.newSession = true;
    request.idlePriority = true;
    request.returnCodePipe = true;
    request.streams[0].kind = torq::platform::ChildStream::kNull;
    request.streams[1].kind = torq::platform::ChildStream::kNull;
    if (log >= 0) {
      request.streams[2] = {torq::platform::ChildStream::kDescriptor, log};
    } else {
      request.streams[2].kind = torq::platform::ChildStream::kNull;
    }
    error = torq::platform::SpawnProcess(request, child);
    ::close(torq4);
  }
  if (error != 0) {
    if (log >= 0) {
      if (!refused.empty() && ::write(log, refused.data(), refused.size()) < 0) {
        // the line below and the result still tell
      }
      char line[256];
      const int n = std::snprintf(line, sizeof line, "*ERROR* CreateProcess %s: %lu\n", program,
                                  static_cast<unsigned long>(error));
      if (n > 0 && ::write(log, line, static_cast<std::size_t>(n) < sizeof line ? n : sizeof line - 1) < 0) {
        // nothing more to tell: the result carries the error
      }
      ::close(log);
    }
    return kSystemErrorTag + error;
  }
  if (log >= 0) ::close(log);
  torq::platform::ChildEnd end;
  torq::platform::WaitForChild(child, end, false);
  return end.result;
}
