#include "support/platform/dynamic_library.h"

#include <dlfcn.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/platform/file_io.h"

namespace torq::platform {

namespace {
thread_local const char* gLastModuleError = "";

// The module dlopen gave, its failure noted.
void* Loaded(void* module) {
  if (module == nullptr) {
    const char* text = dlerror();
    gLastModuleError = text != nullptr ? text : "";
  }
  return module;
}

}  // namespace

bool LocalModuleName(const char* name, char* buffer, std::size_t size) {
  if (name == nullptr || buffer == nullptr || size == 0) return false;
  const std::size_t length = std::strlen(name);
  constexpr char kWindowsSuffix[] = ".dll";
  constexpr std::size_t kSuffixLength = sizeof kWindowsSuffix - 1;
  const bool windows = length > kSuffixLength && strcasecmp(name + length - kSuffixLength, kWindowsSuffix) == 0;
  const std::size_t stem = windows ? length - kSuffixLength : length;
  const std::size_t total = stem + (windows ? 3 : 0);
  if (total + 1 > size) return false;
  std::memcpy(buffer, name, stem);
  if (windows) std::memcpy(buffer + stem, ".so", 3);
  buffer[total] = '\0';
  return true;
}

void* LoadModule(const char* name) {
  char local[4096];
  if (!LocalModuleName(name, local, sizeof local)) {
    gLastModuleError = "module name too long";
    return nullptr;
  }
  // A name without a folder is found where the system keeps its libraries. A name with one is
  // opened as every file of the run is (through the name gate, once installed), and what was
  // opened is what is loaded: the name is not walked again.
  if (std::strchr(local, '/') == nullptr) return Loaded(dlopen(local, RTLD_NOW | RTLD_LOCAL));
  FileHandle handle = kInvalidFile;
  if (const int error = FileOpenReadRegular(local, handle); error != 0) {
    errno = error;
    gLastModuleError = std::strerror(error);
    return nullptr;
  }
  char held[64];
  std::snprintf(held, sizeof held, "/proc/self/fd/%d", handle);
  void* module = Loaded(dlopen(held, RTLD_NOW | RTLD_LOCAL));
  FileClose(handle);
  return module;
}

void* ModuleProcedure(void* module, const char* procedureName) {
  if (module == nullptr || procedureName == nullptr) return nullptr;
  dlerror();
  void* procedure = dlsym(module, procedureName);
  if (procedure == nullptr) {
    const char* text = dlerror();
    gLastModuleError = text != nullptr ? text : "";
  }
  return procedure;
}

void FreeModule(void* module) {
  if (module != nullptr) dlclose(module);
}

const char* ModuleError() { return gLastModuleError; }

}  // namespace torq::platform
