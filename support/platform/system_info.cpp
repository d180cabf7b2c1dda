/*
 * Reports facts about the running system through plain calls that need no setup. The language test
 * reads locale variables, the machine id folds the file system id of the root folder into 32 bits,
 * and the OS fields come from uname. Each one returns false or the caller's fallback when its
 * system call fails.
 */
#include "support/platform/system_info.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "support/files/name_gate.h"

namespace torq::platform {

namespace {

// Copies at most 64 bytes and always ends with NUL, so a longer uname field is cut to its first 64
// bytes.
void CopyField(char (&to)[65], const char* from) {
  const std::size_t n = strnlen(from, sizeof to - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

}  // namespace

bool UserLanguageIsGerman() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    // The first variable that is set and not empty decides: LC_ALL="C" with LANG="de_DE" gives
    // false. value[1] is read only when value[0] is not NUL.
    if (value && *value) return value[0] == 'd' && value[1] == 'e';
  }
  return false;
}

std::uint32_t MachineId(std::uint32_t fallback) {
  // The root folder opened by the file layer; its file system asked of the descriptor.
  const int root = GateOpen("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return fallback;
  struct statvfs st {};
  const int looked = ::fstatvfs(root, &st);
  ::close(root);
  if (looked != 0) return fallback;
  const auto id = static_cast<std::uint64_t>(st.f_fsid);
  // The high half is XORed into the low half: an id of 0x0000000100000002 gives 3.
  const auto folded = static_cast<std::uint32_t>(id ^ (id >> 32));
  // A fold of zero is replaced by the fallback.
  return folded ? folded : fallback;
}

bool QueryOsVersion(OsVersion* version) {
  utsname u{};
  if (::uname(&u) != 0) return false;
  CopyField(version->sysname, u.sysname);
  CopyField(version->release, u.release);
  CopyField(version->version, u.version);
  CopyField(version->machine, u.machine);
  return true;
}

}  // namespace torq::platform
