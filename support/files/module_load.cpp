#include "support/files/module_load.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/files/file_identity.h"
#include "support/files/name_gate.h"
#include "support/files/owned_fd.h"

namespace torq {
namespace {

// The folders held for the modules loaded through them, by module.
std::mutex g_heldLock;
std::vector<std::pair<void*, int>> g_heldFolders;


// The entry `leaf` of `folder` as a module: a regular file that opens for reading (never waiting
// on a FIFO). Its identity in `judged`; 0 or an errno value.
int Judge(int folder, const std::string& leaf, bool processLink, struct stat& judged) {
  const int fd = ::openat(folder, leaf.c_str(),
                          O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (processLink ? 0 : O_NOFOLLOW));
  if (fd < 0) return errno;
  int error = ::fstat(fd, &judged) != 0 ? errno : 0;
  if (error == 0 && !S_ISREG(judged.st_mode)) error = S_ISDIR(judged.st_mode) ? EISDIR : ENOEXEC;
  ::close(fd);
  return error;
}

}  // namespace

void* LoadModuleFile(const char* name, int flags, int& openError) {
  openError = 0;
  if (name == nullptr || *name == '\0') {
    openError = ENOENT;
    return nullptr;
  }
  if (std::strchr(name, '/') == nullptr) return dlopen(name, flags);
  GateWalkRules rules;
  OwnedFd folder;
  std::string leaf;
  bool processLink = false;
  if (const int error = GateWalk(name, rules, folder.Out(), leaf, processLink); error != 0) {
    openError = error;
    return nullptr;
  }
  if (leaf.empty()) {
    openError = EISDIR;
    return nullptr;
  }
  struct stat judged {};
  if (const int error = Judge(folder.Get(), leaf, processLink, judged); error != 0) {
    openError = error;
    return nullptr;
  }
  // A descriptor's own link (a name under /proc/self/fd) names no folder of its own: the file
  // it stands for is loaded through a descriptor of its own.
  OwnedFd file;
  std::string held;
  if (processLink) {
    file.Reset(::openat(folder.Get(), leaf.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
      openError = errno;
      return nullptr;
    }
    held = "/proc/self/fd/" + std::to_string(file.Get());
  } else {
    held = "/proc/self/fd/" + std::to_string(folder.Get()) + "/" + leaf;
  }
  // The name loaded must lead to the entry judged: without a process file system it leads
  // nowhere, and an entry put in its place since is not loaded.
  struct stat now {};
  if (::stat(held.c_str(), &now) != 0 || !SameFile(now, judged)) {
    openError = ENOENT;
    return nullptr;
  }
  void* module = dlopen(held.c_str(), flags);
  if (module == nullptr || processLink) return module;
  try {
    const std::lock_guard<std::mutex> lock(g_heldLock);
    g_heldFolders.emplace_back(module, folder.Get());
    folder.Release();
  } catch (...) {
    // The folder is let go; the module stays loaded.
  }
  return module;
}

void UnloadModuleFile(void* module) {
  if (module == nullptr) return;
  int folder = -1;
  {
    const std::lock_guard<std::mutex> lock(g_heldLock);
    for (auto it = g_heldFolders.begin(); it != g_heldFolders.end(); ++it) {
      if (it->first == module) {
        folder = it->second;
        g_heldFolders.erase(it);
        break;
      }
    }
  }
  dlclose(module);
  if (folder >= 0) ::close(folder);
}

}  // namespace torq
