// The device of the file system a file is on, as its mount shows it. Most file systems show the
// same in stat; btrfs gives each subvolume a device of its own there, while the kernel's tables
// (the lock table, a process's mappings) name the file system's.
#pragma once
#include <sys/types.h>

#include <optional>

namespace torq {

// The device the mount of the file open on `fd` shows (its mountinfo line); none when the
// process file system cannot tell.
std::optional<dev_t> MountDevice(int fd);

}  // namespace torq
