// The rights a test needs of its own beyond a user's, asked of the system by trying them, never
// read off the user id: root in a container lacks some (docker gives no CAP_SYS_ADMIN, so no
// mount, and no CAP_SYS_PTRACE, so no look into another user's /proc/PID; a hardened service
// account's root may read and write past no file's modes), and the root of a user namespace can
// become no user the namespace does not map. Each answer is the reason the right is missing, or
// empty where it is there; a test that lacks one skips with that reason, or fails where
// TORQ_TESTS_REQUIRE names the right (machine_needs.h). Each probe runs once per test program.
#pragma once
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "child_process.h"
#include "machine_needs.h"
#include "scratch_folder.h"

// Ends the test where `why` (one of the answers below) says a right is missing: fails where
// TORQ_TESTS_REQUIRE names `what` ("mount", "other-users", "others-processes", "past-modes",
// "named-owners"), else skips saying why.
#define TORQ_NEED_RIGHT(what, why)                              \
  do {                                                          \
    const std::string torq_why_ = (why);                        \
    if (!torq_why_.empty()) TORQ_NEED_OR_SKIP(what, torq_why_); \
  } while (false)

namespace torqtest {

// The users other than the caller that tests act as, or give files to.
inline constexpr uid_t kNobody = 65534;
inline constexpr uid_t kOtherUser = 4242;

namespace rights_detail {

// Runs `probe` in a child tied to the test; its errno (0 where the probe succeeded), or -1 where
// the child could not be made or did not end.
template <typename Probe>
int InChild(Probe probe) {
  const pid_t pid = ForkTiedToTest();
  if (pid < 0) return -1;
  if (pid == 0) _exit(probe());
  const int status = WaitAtMost(pid, 30);
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Because(const std::string& what, int error) {
  return what + " (" + (error > 0 ? std::strerror(error) : std::string("the probe did not run to its end")) + ")";
}

// Empty where the probe succeeded (`refused` 0), else what is missing, the probe's error, and
// what it takes.
inline std::string Missing(int refused, const std::string& what, const std::string& needs) {
  return refused == 0 ? std::string() : Because(what, refused) + ": " + needs;
}

// Whether this user namespace maps the id `id`, by the map file `map` (/proc/self/uid_map).
inline bool Maps(const char* map, unsigned long id) {
  std::ifstream in(map);
  for (unsigned long inside = 0, outside = 0, count = 0; in >> inside >> outside >> count;) {
    if (id >= inside && id - inside < count) return true;
  }
  return false;
}

inline unsigned long ReadNumber(const char* file, unsigned long otherwise) {
  std::ifstream in(file);
  unsigned long value = otherwise;
  return in >> value ? value : otherwise;
}

}  // namespace rights_detail

// Whether the test may become the users 65534 and 4242 and give them files: root may, the root
// of a user namespace that maps neither may not (setgroups is denied there, and setuid to an id
// it cannot map fails), nor may any other user.
inline const std::string& WhyNotOtherUsers() {
  static const std::string why = [] {
    const OwnScratchFolder probe("torq_rights");
    if (probe.Path().empty()) return "no folder for the probe below " + ScratchRoot().string();
    const std::string file = probe.Path() + "/given";
    std::ofstream(file).close();
    std::string reason;
    for (const uid_t other : {kNobody, kOtherUser}) {
      const int given = chown(file.c_str(), other, other) == 0 ? 0 : errno;
      const int became = rights_detail::InChild([other] {
        if (setgroups(0, nullptr) != 0 || setresgid(other, other, other) != 0 || setresuid(other, other, other) != 0) {
          return errno;
        }
        return 0;
      });
      if (given != 0 || became != 0) {
        reason = rights_detail::Because("cannot act as the user " + std::to_string(other) +
                                            (given != 0 ? " (give it a file)" : " (become it)"),
                                        given != 0 ? given : became) +
                 ": acting as another user needs root, and a user namespace's root only where it maps that user";
        break;
      }
    }
    return reason;
  }();
  return why;
}

// Whether the test may mount a file system of its own (in a mount namespace of its own, as the
// tests that mount do): docker's root may not, lacking CAP_SYS_ADMIN.
inline const std::string& WhyNoMount() {
  static const std::string why = [] {
    const OwnScratchFolder probe("torq_rights");
    if (probe.Path().empty()) return "no folder for the probe below " + ScratchRoot().string();
    const int refused = rights_detail::InChild([&probe] {
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", probe.Path().c_str(), "tmpfs", 0, "size=64k") != 0) {
        return errno;
      }
      return 0;
    });
    return rights_detail::Missing(refused, "may not mount a file system",
                                  "mounting needs CAP_SYS_ADMIN, which a container's root mostly lacks");
  }();
  return why;
}

// Whether a FUSE file system can be mounted for the test: by the test itself where it may mount
// (WhyNoMount), else through fusermount, a set-user-ID program, which raises no rights where the
// process may gain none (no_new_privs, as docker and many sandboxes set).
inline const std::string& WhyNoFuseMount() {
  static const std::string why = [] {
    if (WhyNoMount().empty()) return std::string();
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
      if (line.starts_with("NoNewPrivs:") && line.find('1') != std::string::npos) {
        return WhyNoMount() + "; nor may fusermount mount for it: under no_new_privs a set-user-ID program gains "
                              "no rights";
      }
    }
    for (const char* fusermount : {"/usr/bin/fusermount3", "/usr/bin/fusermount", "/bin/fusermount"}) {
      struct stat info {};
      if (stat(fusermount, &info) == 0 && info.st_uid == 0 && (info.st_mode & S_ISUID) != 0) return std::string();
    }
    return WhyNoMount() + "; nor is there a fusermount that is set-user-ID root to mount for it";
  }();
  return why;
}

// Whether the test may open a file whose modes let it in for nothing (mode 0000, its own): root
// with CAP_DAC_OVERRIDE may, a hardened service account's root and every other user may not.
inline const std::string& WhyNotPastModes() {
  static const std::string why = [] {
    const OwnScratchFolder probe("torq_rights");
    if (probe.Path().empty()) return "no folder for the probe below " + ScratchRoot().string();
    const std::string file = probe.Path() + "/closed";
    int refused = 0;
    if (const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0); fd < 0) {
      refused = errno;
    } else {
      close(fd);
      const int again = open(file.c_str(), O_RDWR | O_CLOEXEC);
      if (again < 0) refused = errno;
      if (again >= 0) close(again);
    }
    return rights_detail::Missing(refused, "may not read or write past a file's modes",
                                  "that needs CAP_DAC_OVERRIDE, which root may have been left without");
  }();
  return why;
}

// Whether the test may see which files another user's process holds (/proc/PID/fd, the links
// in it): root with CAP_SYS_PTRACE and CAP_DAC_READ_SEARCH may; docker's root lacks the first,
// a hardened service account's root may lack the second. The probe is such a process: cat, as
// nobody, holding the read end of a pipe as its input until the test closes the other end.
inline const std::string& WhyNotOthersProcesses() {
  static const std::string why = [] {
    if (!WhyNotOtherUsers().empty()) return WhyNotOtherUsers();
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return rights_detail::Because("no pipe for the probe", errno);
    const pid_t pid = ForkTiedToTest();
    if (pid < 0) return rights_detail::Because("no child for the probe", errno);
    if (pid == 0) {
      if (dup2(ready[0], 0) != 0 || setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
          setresuid(kNobody, kNobody, kNobody) != 0) {
        _exit(126);
      }
      TieToTest();
      // A started program, as the runs the tests watch are: a change of user alone leaves the
      // process undumpable, and its /proc entries root's.
      execlp("cat", "cat", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(ready[0]);
    // Looked at once it runs cat: before that it may still be the caller. A child that ended
    // (no cat, or the change of user refused) is not waited for.
    const std::string proc = "/proc/" + std::to_string(pid);
    bool started = false;
    for (int i = 0; i < 3000 && !started; ++i) {
      std::ifstream comm(proc + "/comm");
      std::string name;
      started = std::getline(comm, name) && name == "cat";
      siginfo_t ended{};
      if (!started && waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          ended.si_pid == pid) {
        break;
      }
      if (!started) usleep(10000);
    }
    char target[256];
    const int refused = !started ? -1 : readlink((proc + "/fd/0").c_str(), target, sizeof target) >= 0 ? 0 : errno;
    close(ready[1]);
    WaitAtMost(pid, 30);
    return rights_detail::Missing(refused, "may not see which files another user's process holds",
                                  "that needs CAP_SYS_PTRACE and CAP_DAC_READ_SEARCH, which a container's root "
                                  "mostly lacks");
  }();
  return why;
}

// The first folder or file from the root down to `path` whose owner this user namespace cannot
// name (the kernel shows every owner it cannot map as the overflow id), or empty where there is
// none. The programs count such an owner as a stranger, rightly: they start and load nothing
// beneath it, so a test that starts or loads code there has nothing to show.
inline std::string UnnamedOwnerOnTheWay(const std::filesystem::path& path) {
  const unsigned long overflow = rights_detail::ReadNumber("/proc/sys/kernel/overflowuid", 65534);
  if (rights_detail::Maps("/proc/self/uid_map", overflow)) return {};
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  const std::filesystem::path below = full.relative_path();
  std::filesystem::path at = full.root_path();
  for (auto part = below.begin();; ++part) {
    struct stat info {};
    if (lstat(at.c_str(), &info) == 0 && info.st_uid == overflow) return at.string();
    if (part == below.end()) return {};
    at /= *part;
  }
}

// Why code the tests start or load from the build's programs folder or from their own folders
// would be refused for an owner no one can name: empty where every owner on the way is known.
inline const std::string& WhyOwnersUnnamed() {
  static const std::string why = [] {
    const std::filesystem::path ways[] = {TORQ_BIN_DIR, ScratchRoot()};
    for (const std::filesystem::path& way : ways) {
      const std::string unnamed = UnnamedOwnerOnTheWay(way);
      if (!unnamed.empty()) {
        return "the owner of " + unnamed + " cannot be named in this user namespace (the namespace does not map "
               "it): the programs rightly start and load nothing beneath an owner that could be anyone";
      }
    }
    return std::string();
  }();
  return why;
}

}  // namespace torqtest
