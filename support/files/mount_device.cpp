#include "support/files/mount_device.h"

#include <sys/sysmacros.h>

#include <cstdio>
#include <cstring>

namespace torq {

std::optional<dev_t> MountDevice(int fd) {
  char name[64];
  std::snprintf(name, sizeof name, "/proc/self/fdinfo/%d", fd);
  std::FILE* info = std::fopen(name, "re");
  if (info == nullptr) return std::nullopt;
  char line[256];
  long mount = -1;
  while (mount < 0 && std::fgets(line, sizeof line, info) != nullptr) {
    if (std::sscanf(line, "mnt_id: %ld", &mount) != 1) mount = -1;
  }
  std::fclose(info);
  if (mount < 0) return std::nullopt;
  std::FILE* mounts = std::fopen("/proc/self/mountinfo", "re");
  if (mounts == nullptr) return std::nullopt;
  std::optional<dev_t> device;
  char entry[8192];
  bool lineStart = true;
  while (!device && std::fgets(entry, sizeof entry, mounts) != nullptr) {
    // "36 35 0:40 / /home rw ... - btrfs /dev/vda3 ..."; the rest of a longer line is skipped.
    long id = -1, parent = -1;
    unsigned major = 0, minor = 0;
    if (lineStart && std::sscanf(entry, "%ld %ld %u:%u", &id, &parent, &major, &minor) == 4 && id == mount) {
      device = makedev(major, minor);
    }
    lineStart = std::strchr(entry, '\n') != nullptr;
  }
  std::fclose(mounts);
  return device;
}

}  // namespace torq
