// A file known by what it is (device and inode), not by a name that may lead elsewhere later.
#pragma once
#include <sys/stat.h>

#include <compare>
#include <optional>
#include <string>

struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

inline FileId IdOf(const struct stat& info) { return FileId{info.st_dev, info.st_ino}; }

// The file an open descriptor stands for.
inline std::optional<FileId> IdOfDescriptor(int fd) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0) return std::nullopt;
  return IdOf(info);
}

// The file a name leads to now, links followed; none when nothing is there.
inline std::optional<FileId> IdOfName(const std::string& name) {
  struct stat info {};
  if (name.empty() || stat(name.c_str(), &info) != 0) return std::nullopt;
  return IdOf(info);
}
