#include "support/files/program_trust.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "support/files/mount_device.h"
#include "support/files/owned_fd.h"

namespace torq {
namespace {

constexpr std::size_t kFirstBuffer = 16 * 1024;
constexpr std::size_t kLastBuffer = 1024 * 1024;  // an entry larger than this is not believed

// Looks `entry` up by `lookup(&entry, buffer, size, &found)` (a getpw*_r or getgr*_r call), with
// a buffer grown while the entry does not fit: the entry, or null when the database does not
// know it (or no bounded buffer held it).
template <typename Entry, typename Lookup>
const Entry* LookUp(Entry& entry, std::vector<char>& buffer, Lookup lookup) {
  for (std::size_t size = kFirstBuffer; size <= kLastBuffer; size *= 2) {
    buffer.resize(size);
    Entry* found = nullptr;
    const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
    if (error != ERANGE) return error == 0 ? found : nullptr;
  }
  return nullptr;
}

OwnerFacts LookUpOwner(uid_t owner) {
  OwnerFacts facts;
  std::vector<char> buffer;
  struct passwd entry {};
  if (LookUp(entry, buffer, [owner](auto... a) { return getpwuid_r(owner, a...); }) != nullptr) {
    facts.known = true;
    facts.name = entry.pw_name;
    facts.primary = entry.pw_gid;
  }
  return facts;
}

// The accounts listed with `group` as their primary group; none when the listing could not be
// read to its end (an account missed could be one more member). The listing is one stream for
// the whole process: one walk at a time.
std::optional<std::vector<uid_t>> PrimaryMembers(gid_t group) {
  static std::mutex walking;
  const std::lock_guard<std::mutex> lock(walking);
  std::vector<uid_t> uids;
  std::vector<char> buffer(kFirstBuffer);
  int error = 0;
  setpwent();
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    error = getpwent_r(&entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < kLastBuffer) {
      buffer.resize(buffer.size() * 2);  // the same entry is read again with room for it
      continue;
    }
    if (error != 0 || found == nullptr) break;
    if (entry.pw_gid == group) uids.push_back(entry.pw_uid);
  }
  endpwent();
  // ENOENT is the listing's end.
  if (error != 0 && error != ENOENT) return std::nullopt;
  return uids;
}

GroupFacts LookUpGroup(gid_t group) {
  GroupFacts facts;
  std::vector<char> buffer;
  struct group entry {};
  if (LookUp(entry, buffer, [group](auto... a) { return getgrgid_r(group, a...); }) == nullptr) return facts;
  facts.known = true;
  facts.name = entry.gr_name;
  for (char** member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) facts.members.emplace_back(*member);
  std::optional<std::vector<uid_t>> primaryOf = PrimaryMembers(group);
  // A group whose members could not all be listed is not vouched for.
  if (!primaryOf) return GroupFacts{};
  facts.primaryOf = std::move(*primaryOf);
  return facts;
}

// The access list (ACL) the file open on `fd` carries beyond its mode bits, as the kernel keeps
// it: a version word, then entries of a tag, permissions and an id, little-endian. Empty when
// there is none; nullopt when it cannot be read whole.
std::optional<std::vector<unsigned char>> AccessList(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  constexpr std::size_t kLargest = 64 * 1024;  // far beyond what any file system keeps
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = getxattr(path, "system.posix_acl_access", nullptr, 0);
    // Without a process file system, or on one without lists, the mode bits alone tell.
    if (size < 0) return std::vector<unsigned char>{};
    if (static_cast<std::size_t>(size) > kLargest) return std::nullopt;
    std::vector<unsigned char> list(static_cast<std::size_t>(size));
    const ssize_t got = getxattr(path, "system.posix_acl_access", list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      return list;
    }
    if (errno != ERANGE) return std::vector<unsigned char>{};
  }
  return std::nullopt;  // it kept growing as it was read
}

// Whether an entry of the access list `list` of a file owned by `owner` in `group` lets another
// user write it: a named user other than the owner, a named group or the owning group that is
// not the owner's own, or everyone, each with the write permission the list's mask leaves.
// A list that cannot be read as one counts as letting others write.
bool AccessListLetsOthersWrite(const std::vector<unsigned char>& list, uid_t owner, gid_t group) {
  enum : std::uint16_t { kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20 };
  constexpr std::uint16_t kWrite = 2;
  constexpr std::size_t kHead = 4, kEntry = 8;
  const auto word16 = [&list](std::size_t at) { return static_cast<std::uint16_t>(list[at] | list[at + 1] << 8); };
  const auto word32 = [&list](std::size_t at) {
    return static_cast<std::uint32_t>(list[at]) | static_cast<std::uint32_t>(list[at + 1]) << 8 |
           static_cast<std::uint32_t>(list[at + 2]) << 16 | static_cast<std::uint32_t>(list[at + 3]) << 24;
  };
  if (list.size() < kHead || (list.size() - kHead) % kEntry != 0 || word32(0) != 2) return true;
  std::uint16_t mask = 7;
  for (std::size_t at = kHead; at < list.size(); at += kEntry) {
    if (word16(at) == kMask) mask = word16(at + 2);
  }
  for (std::size_t at = kHead; at < list.size(); at += kEntry) {
    const std::uint16_t tag = word16(at), perm = word16(at + 2);
    const std::uint32_t id = word32(at + 4);
    if (tag == kOther && (perm & kWrite) != 0) return true;
    if ((perm & mask & kWrite) == 0) continue;
    if (tag == kUser && id != owner) return true;
    if (tag == kGroup && !OwnersOwnGroup(owner, id)) return true;
    if (tag == kGroupObj && !OwnersOwnGroup(owner, group)) return true;
  }
  return false;
}

// Whether the file a name led to (its state `named`, and `mountDevice`, the device its mount
// shows) is the file a mapping shows as `mappedDevice` and `mappedInode`: the same inode on the
// same file system.
bool IsMappedFile(dev_t mappedDevice, ino_t mappedInode, const struct stat& named, std::optional<dev_t> mountDevice) {
  if (named.st_ino != mappedInode) return false;
  return named.st_dev == mappedDevice || (mountDevice && *mountDevice == mappedDevice);
}

}  // namespace

uid_t CodeOwner() {
  const auto here = reinterpret_cast<std::uintptr_t>(&CodeOwner);
  std::FILE* maps = std::fopen("/proc/self/maps", "re");
  if (maps == nullptr) return geteuid();
  char line[8192];
  std::string path;
  unsigned major = 0, minor = 0;
  std::uint64_t inode = 0;
  std::uintptr_t from = 0, to = 0;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
    const bool whole = std::strchr(line, '\n') != nullptr;
    int rest = 0;
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR " %*s %*s %x:%x %" SCNu64 " %n", &from, &to, &major, &minor, &inode,
                    &rest) == 5 &&
        whole && from <= here && here < to) {
      path.assign(line + rest);
      while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.pop_back();
      found = true;
    }
    // The rest of a line longer than the buffer is no line of its own.
    for (bool skipping = !whole; skipping;) {
      if (std::fgets(line, sizeof line, maps) == nullptr) break;
      skipping = std::strchr(line, '\n') == nullptr;
    }
  }
  std::fclose(maps);
  if (!found) return geteuid();
  const dev_t device = makedev(major, minor);
  // The mapping's own file, whatever its name leads to now: the process may follow these
  // links only with CAP_SYS_ADMIN or CAP_CHECKPOINT_RESTORE (root, as a rule).
  char mapped[96];
  std::snprintf(mapped, sizeof mapped, "/proc/self/map_files/%" PRIxPTR "-%" PRIxPTR, from, to);
  struct stat info {};
  if (stat(mapped, &info) == 0 && info.st_ino == static_cast<ino_t>(inode)) return info.st_uid;
  // Else by name: the file there must be the one mapped, not one put there since the load,
  // which would be another inode or on another file system.
  for (const std::string& name : {path, std::string("/proc/self/exe")}) {
    if (name.empty()) continue;
    const OwnedFd fd(open(name.c_str(), O_PATH | O_CLOEXEC));
    if (fd.Get() < 0 || fstat(fd.Get(), &info) != 0) continue;
    if (IsMappedFile(device, static_cast<ino_t>(inode), info, MountDevice(fd.Get()))) return info.st_uid;
  }
  return geteuid();
}

bool TrustedOwner(uid_t owner, uid_t starter) { return owner == 0 || owner == geteuid() || owner == starter; }

bool PrivateGroup(uid_t owner, const OwnerFacts& user, gid_t group, const GroupFacts& facts) {
  if (!user.known || !facts.known || user.primary != group || facts.name != user.name) return false;
  const auto someoneElse = [&](const std::string& member) { return member != user.name; };
  if (std::any_of(facts.members.begin(), facts.members.end(), someoneElse)) return false;
  return std::all_of(facts.primaryOf.begin(), facts.primaryOf.end(), [&](uid_t uid) { return uid == owner; });
}

bool OwnersOwnGroup(uid_t owner, gid_t group) {
  try {
    const OwnerFacts user = LookUpOwner(owner);
    // Most groups are no one's primary group: the database is walked only for a candidate.
    if (!user.known || user.primary != group) return false;
    return PrivateGroup(owner, user, group, LookUpGroup(group));
  } catch (const std::bad_alloc&) {
    return false;  // not shown to be the owner's own
  }
}

bool OthersMayWrite(const struct stat& info, int fd) {
  if ((info.st_mode & S_IWOTH) != 0) return true;
  // With an access list the group's bits are its mask: none for writing, no entry writes.
  if ((info.st_mode & S_IWGRP) == 0) return false;
  const std::optional<std::vector<unsigned char>> list = AccessList(fd);
  if (!list) return true;
  if (list->empty()) return !OwnersOwnGroup(info.st_uid, info.st_gid);
  return AccessListLetsOthersWrite(*list, info.st_uid, info.st_gid);
}

}  // namespace torq
