/*
 * Implements the path helpers of paths.h. Text helpers split and join paths by '/' and bound every
 * copy by kTorqMaxPath or the caller's size. Existence and size checks look at files through the
 * gate (GateLook) rather than by a plain stat. Folders are made by GateMakeFolders, and full paths
 * come from the platform's FullPathByText. Too-long input gives ENAMETOOLONG or an empty result,
 * never cut text.
 */
#include "support/paths.h"

#include "support/build_stamp.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <initializer_list>

#include "support/files/name_gate.h"
#include "support/platform/file_system.h"

TORQ_BUILD_STAMP("TorqPaths")

namespace {

// The state of the file `path` leads to, walked by the gate: false (errno set) when it cannot
// be looked at.
bool LookedAt(const char* path, struct stat& info) {
  // A null path fails as ENOENT; the gate's error goes to errno, so a caller that only sees 0 or
  // false can still tell why.
  const int error = path ? torq::GateLook(path, info) : ENOENT;
  if (error != 0) errno = error;
  return error == 0;
}

// Length of `s` when below `limit`, else `limit`.
std::size_t BoundedLength(const char* s, std::size_t limit) { return strnlen(s, limit); }

// Refuses when the text plus its NUL would not fit the room left. With size 8, used 5 and n 3,
// only three bytes remain for four, so it returns false. After each success used stays below size,
// so size - used never wraps.
bool Append(char* out, std::size_t size, std::size_t& used, const char* text, std::size_t n) {
  if (n >= size - used) return false;
  std::memcpy(out + used, text, n);
  used += n;
  out[used] = '\0';
  return true;
}

}  // namespace

const char* F_ExtractFilePath(const char* path) {
  static char result[kTorqMaxPath];
  result[0] = '\0';
  if (!path) return result;
  const std::size_t n = BoundedLength(path, kTorqMaxPath);
  if (n >= kTorqMaxPath) {
    errno = ENAMETOOLONG;
    return result;
  }
  const char* slash = nullptr;
  // Scans back within the bounded length. "/a/b" finds the slash at index 2 and keeps "/a"; "name"
  // has none and is kept whole.
  for (std::size_t i = n; i-- > 0;) {
    if (path[i] == '/') {
      slash = path + i;
      break;
    }
  }
  std::size_t keep = slash ? static_cast<std::size_t>(slash - path) : n;
  if (slash == path) keep = 1;  // a name in the root keeps the root "/"
  std::memcpy(result, path, keep);
  result[keep] = '\0';
  return result;
}

const char* F_ExtractFileName(const char* path) {
  if (!path) return nullptr;
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

char* F_ExtractFileName(char* path) {
  return const_cast<char*>(F_ExtractFileName(static_cast<const char*>(path)));
}

int F_DirectoryExists(const char* path) {
  struct stat st {};
  // Only a directory counts; a path the gate refuses to look at gives 0.
  return LookedAt(path, st) && S_ISDIR(st.st_mode) ? 1 : 0;
}

int F_FileExists(const char* path) {
  struct stat st {};
  // Anything that is not a directory counts, a FIFO or device included.
  return LookedAt(path, st) && !S_ISDIR(st.st_mode) ? 1 : 0;
}

std::uint32_t F_GetFileSize(const char* path) { return F_GetFileSizeEx(path, nullptr); }

std::uint32_t F_GetFileSizeEx(const char* path, std::uint32_t* high) {
  struct stat st {};
  if (!LookedAt(path, st)) return 0xFFFFFFFFu;
  // A size of 5 GiB (0x140000000) stores 1 as the high half and returns 0x40000000.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (high) *high = static_cast<std::uint32_t>(size >> 32);
  return static_cast<std::uint32_t>(size);
}

void F_ForceDirectoriesEx(const char* dir) {
  if (!dir || !*dir) return;
  if (BoundedLength(dir, kTorqMaxPath) >= kTorqMaxPath) {
    errno = ENAMETOOLONG;
    return;
  }
  // Its result is not kept: a caller learns of failure only by testing for the folder afterwards,
  // as F_ForceDirectories does.
  torq::GateMakeFolders(dir);
}

int F_ForceDirectories(const char* path) {
  char full[kTorqMaxPath];
  const std::uint32_t n = F_GetFullPathName(path, sizeof full, full, nullptr);
  // A result of size or more is the size needed, so the buffer holds no usable path and nothing is
  // made.
  if (n == 0 || n >= sizeof full) return 0;
  F_ForceDirectoriesEx(full);
  return F_DirectoryExists(full);
}

std::uint32_t F_GetFullPathName(const char* name, std::uint32_t size, char* buffer, char** filePart) {
  const std::size_t n = torq::platform::FullPathByText(name, buffer, size);
  if (n == 0 || n >= size) return static_cast<std::uint32_t>(n);
  if (filePart) {
    char* part = std::strrchr(buffer, '/') + 1;  // a full path always holds a '/'
    *filePart = *part ? part : nullptr;
  }
  return static_cast<std::uint32_t>(n);
}

std::uint32_t F_GetWalkedPathName(const char* name, std::uint32_t size, char* buffer) {
  return static_cast<std::uint32_t>(torq::platform::FullPathByText(name, buffer, size, true));
}

char* AdaptFileName(char* name) {
  if (!name) return name;
  auto isSep = [](char c) { return c == '/' || c == '\\'; };
  for (char* p = name; *p; ++p) {
    // Only the first of two separators becomes '_'; the second is judged on the next pass.
    // "a\\\\b" (two backslashes) becomes "a_/b", as "a//b" does.
    if (isSep(p[0]) && isSep(p[1])) {
      *p = '_';
    } else if (*p == '\\') {
      *p = '/';
    } else if (*p == ':' || *p == '<' || *p == '>' || *p == '|') {
      *p = '_';
    }
  }
  return name;
}

bool TorqGetFileSize(int handle, std::uint64_t* size) {
  // `size` is written on both paths, so it must not be null.
  if (torq::platform::FileSizeOfHandle(handle, size)) return true;
  *size = ~std::uint64_t{0};
  return false;
}

std::uint32_t TorqSetFilePointer(int handle, std::int64_t distance, std::uint64_t* newPosition, int origin) {
  std::uint64_t pos = 0;
  if (!torq::platform::SeekHandle(handle, distance, origin, &pos)) return 0xFFFFFFFFu;
  if (newPosition) *newPosition = pos;
  // Only the low half is returned: position 0x100000010 gives 0x10. On failure `newPosition` is
  // left unchanged.
  return static_cast<std::uint32_t>(pos);
}

int fnsplit(const char* path, char* drive, char* dir, char* name, char* ext) {
  // Every given buffer is emptied first, so each early return leaves them all empty.
  for (char* out : {drive, dir, name, ext})
    if (out) *out = '\0';
  if (!path) return 0;
  const std::size_t n = BoundedLength(path, kTorqMaxPath);
  if (n >= kTorqMaxPath) {
    errno = ENAMETOOLONG;
    return 0;
  }
  int flags = 0;
  const char* file = path;
  if (const char* slash = std::strrchr(path, '/')) {
    file = slash + 1;
    if (dir) {
      std::memcpy(dir, path, static_cast<std::size_t>(file - path));
      dir[file - path] = '\0';
    }
    flags |= kFnDirectory;
  }
  // Leading dots belong to the name (".profile", "..").
  const char* rest = file;
  while (*rest == '.') ++rest;
  // The leading dots alone already make a name, so ".." sets kFnName.
  std::size_t nameLen = static_cast<std::size_t>(rest - file);
  if (nameLen) flags |= kFnName;
  // The extension starts at the last dot after the leading ones. In "d/.a.tar.gz", ext is ".gz"
  // and name ".a.tar"; ".profile" has no extension.
  const char* dot = std::strrchr(rest, '.');
  const char* end = path + n;
  if (dot) {
    // Copies from the dot through the NUL at path[n], which the length check guarantees.
    if (ext) std::memcpy(ext, dot, static_cast<std::size_t>(end - dot) + 1);
    flags |= kFnExtension;
  } else {
    dot = end;
  }
  if (dot > rest) flags |= kFnName;
  if (name) {
    nameLen = static_cast<std::size_t>(dot - file);
    std::memcpy(name, file, nameLen);
    name[nameLen] = '\0';
  }
  // The whole path is searched, so a '*' in the directory part also sets the flag.
  if (std::strpbrk(path, "*?")) flags |= kFnWildcards;
  return flags;
}

void fnmerge(char* path, const char* /*drive*/, const char* dir, const char* name, const char* ext,
             std::size_t size) {
  if (!path || size == 0) return;
  path[0] = '\0';
  std::size_t used = 0;
  bool ok = true;
  if (dir && *dir) {
    const std::size_t n = std::strlen(dir);
    // `dir` is not empty here, so dir[n - 1] is valid; the '/' is appended only when it does not
    // already end the directory.
    ok = Append(path, size, used, dir, n) && (dir[n - 1] == '/' || Append(path, size, used, "/", 1));
  }
  if (ok && name) ok = Append(path, size, used, name, std::strlen(name));
  if (ok && ext && *ext) ok = (ext[0] == '.' || Append(path, size, used, ".", 1)) && Append(path, size, used, ext, std::strlen(ext));
  // With size 8, dir "ab", name "cde" and ext "f", "ab/cde." uses 7 bytes and "f" does not fit, so
  // the result is the empty text rather than a cut path.
  if (!ok) path[0] = '\0';
}

const void* max_ptr(const void* a, const void* b) {
  if (!a) return b;
  if (!b) return a;
  // std::less orders any two pointers, even into unrelated objects, where the built-in < gives no
  // such guarantee.
  return std::less<const void*>()(a, b) ? b : a;
}
