/*
 * Loads shared modules for the platform layer. A name ending in ".dll" (any case) is mapped to
 * ".so", the file layer's LoadModuleFile opens it, and ModuleSymbol and UnloadModuleFile serve
 * lookups and release. Each failure leaves text in a per-thread slot that ModuleError returns, so
 * a thread reads only its own last failure.
 */
#include "support/platform/dynamic_library.h"

#include <dlfcn.h>
#include <strings.h>

#include <cerrno>
#include <cstring>

#include "support/files/module_load.h"

namespace torq::platform {

using torq::LoadModuleFile;
using torq::ModuleSymbol;
using torq::UnloadModuleFile;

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
  // The name must be longer than the suffix, so a bare ".dll" is kept as it is. "Codec.DLL"
  // becomes "Codec.so".
  const bool windows = length > kSuffixLength && strcasecmp(name + length - kSuffixLength, kWindowsSuffix) == 0;
  const std::size_t stem = windows ? length - kSuffixLength : length;
  const std::size_t total = stem + (windows ? 3 : 0);
  // The room counts the NUL; a name that does not fit is refused rather than cut.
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
  // The file layer finds it: a name with a folder is reached as every file of the run is.
  int error = 0;
  void* module = LoadModuleFile(local, RTLD_NOW | RTLD_LOCAL, error);
  // A nonzero error is the file layer's own refusal; a null module without one is read from
  // dlerror by Loaded.
  if (module == nullptr && error != 0) {
    errno = error;
    gLastModuleError = std::strerror(error);
    return nullptr;
  }
  return Loaded(module);
}

void* ModuleProcedure(void* module, const char* procedureName) {
  if (module == nullptr || procedureName == nullptr) return nullptr;
  // Clears any earlier dlerror text, so text read after a failed lookup belongs to this one.
  dlerror();
  void* procedure = ModuleSymbol(module, procedureName);
  if (procedure == nullptr) {
    const char* text = dlerror();
    gLastModuleError = text != nullptr ? text : "";
  }
  return procedure;
}

void FreeModule(void* module) {
  UnloadModuleFile(module);
}

const char* ModuleError() { return gLastModuleError; }

}  // namespace torq::platform
