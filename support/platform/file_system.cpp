/*
 * Builds absolute paths from text alone and wraps fstat and lseek for open descriptors.
 * FullPathByText gets the current directory from CurrentFolderText. While a CurrentFolderKept
 * lives on the thread, that text comes from getcwd once and is then reused. Only the outermost
 * keeper sets and clears the two thread-local values.
 */
#include "support/platform/file_system.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>


namespace torq::platform {

namespace {

// The current directory's text while a CurrentFolderKept lives: empty until first asked.
thread_local bool t_keptActive = false;
thread_local std::string t_keptFolder;

bool CurrentFolderText(std::string& text) {
  // An empty cache means nobody has asked yet, so getcwd is still called once.
  if (t_keptActive && !t_keptFolder.empty()) {
    text = t_keptFolder;
    return true;
  }
  char cwd[4096];
  // A current directory longer than 4096 bytes makes getcwd fail, leaving its errno for the
  // caller.
  if (!::getcwd(cwd, sizeof cwd)) return false;
  text = cwd;
  if (t_keptActive) t_keptFolder = text;
  return true;
}

}  // namespace

// A nested keeper does not own the cache, and its destructor does nothing.
CurrentFolderKept::CurrentFolderKept() : outer_(!t_keptActive) {
  if (outer_) {
    t_keptActive = true;
    t_keptFolder.clear();
  }
}

CurrentFolderKept::~CurrentFolderKept() {
  if (!outer_) return;
  t_keptActive = false;
  t_keptFolder.clear();
}

std::size_t FullPathByText(const char* name, char* buffer, std::size_t size, bool keepParents) {
  if (!name || !*name) {
    errno = ENOENT;
    return 0;
  }
  std::string text;
  std::size_t fixedEnd = 0;  // where the current directory's text ends: its parts are no links
  if (name[0] != '/') {
    if (!CurrentFolderText(text)) return 0;
    text += '/';
    fixedEnd = text.size();
  }
  text += name;
  const bool trailingSlash = text.back() == '/';

  std::vector<std::string> parts;
  std::size_t fixed = 0;  // how many of `parts` are the current directory's own
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('/', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view part(text.data() + pos, end - pos);
    // With current directory /a/b and name x/../y, fixedEnd is 5, so a and b are fixed. The '..'
    // follows x, so with keepParents the result is /a/b/x/../y; without it, /a/b/y. A '..'
    // reaching the fixed parts pops one and lowers fixed.
    if (part == "..") {
      if (!keepParents || parts.size() == fixed) {
        if (!parts.empty()) parts.pop_back();
        if (fixed > parts.size()) fixed = parts.size();
      } else {
        parts.emplace_back(part);
      }
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
      if (end < fixedEnd) fixed = parts.size();
    }
    pos = end + 1;
  }
  std::string full;
  for (const auto& p : parts) {
    full += '/';
    full += p;
  }
  // When every part has been popped, the root '/' remains.
  if (full.empty() || trailingSlash) full += '/';

  // A null buffer only asks for the size needed.
  if (!buffer || full.size() + 1 > size) return full.size() + 1;
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  return full.size();
}

bool FileSizeOfHandle(int handle, std::uint64_t* size) {
  struct stat st {};
  if (::fstat(handle, &st) != 0) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool SeekHandle(int handle, std::int64_t distance, int origin, std::uint64_t* position) {
  int whence;
  switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_CUR; break;
    case 2: whence = SEEK_END; break;
    default: errno = EINVAL; return false;
  }
  const off_t r = ::lseek(handle, static_cast<off_t>(distance), whence);
  if (r < 0) return false;
  if (position) *position = static_cast<std::uint64_t>(r);
  return true;
}

}  // namespace torq::platform
