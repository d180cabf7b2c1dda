#include "support/files/module_load.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "support/files/file_identity.h"
#include "support/files/owned_fd.h"
#include "support/files/program_start.h"
#include "support/files/program_trust.h"

namespace torq {
namespace {

// The folders held for the modules loaded through them, by module.
std::mutex g_heldLock;
std::vector<std::pair<void*, int>> g_heldFolders;

// Whether the module file judged is, by the name `held`, what is there now.
bool StillJudged(const std::string& held, const struct stat& judged) {
  struct stat now {};
  return ::stat(held.c_str(), &now) == 0 && SameFile(now, judged);
}

}  // namespace

void* LoadModuleFile(const char* name, int flags, int& openError) {
  openError = 0;
  if (name == nullptr || *name == '\0') {
    openError = ENOENT;
    return nullptr;
  }
  if (std::strchr(name, '/') == nullptr) return dlopen(name, flags);
  // Judged as a program is: a module runs its code inside the run, with its rights. The program
  // loading it (torq4) is the starter: its owner can change what runs already.
  JudgedProgram judged;
  if (const int error = JudgeProgram(name, judged, CodeOwner()); error != 0) {
    openError = error;
    return nullptr;
  }
  // Loaded through the folder judged ("/proc/self/fd/<folder>/<entry>"), not through the file's
  // own descriptor: the loader takes $ORIGIN from the name's folder part, and only this name
  // keeps the module's own folder there. No other user may replace the entry (the rule above),
  // and the name is checked against the file held just before the load and just after it.
  // A descriptor's own link names no folder of its own: the file held is loaded.
  const std::string held = judged.processLink
                               ? "/proc/self/fd/" + std::to_string(judged.file.Get())
                               : "/proc/self/fd/" + std::to_string(judged.folder.Get()) + "/" + judged.leaf;
  // Without a process file system the name leads nowhere.
  if (!StillJudged(held, judged.info)) {
    openError = ENOENT;
    return nullptr;
  }
  void* module = dlopen(held.c_str(), flags);
  if (module == nullptr) return nullptr;
  if (!StillJudged(held, judged.info)) {
    // Replaced during the load: what was loaded may not be what was judged, and is not used.
    dlclose(module);
    openError = ENOENT;
    return nullptr;
  }
  if (judged.processLink) return module;
  try {
    const std::lock_guard<std::mutex> lock(g_heldLock);
    g_heldFolders.emplace_back(module, judged.folder.Get());
    judged.folder.Release();
  } catch (...) {
    // The folder is let go; the module stays loaded.
  }
  return module;
}

void* ModuleSymbol(void* module, const char* symbol) { return dlsym(module, symbol); }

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
