// Loading a module file (a shared library) the way every file of a run is reached.
#pragma once

namespace torq {

// Loads the module `name` with the dlopen flags `flags`. A bare name (no '/') is found by the
// system's loader along its own search path (LD_LIBRARY_PATH, the cache, the system folders),
// which is not judged, as the libraries the program itself loads are not. A name with a folder
// is found and judged as a program to start is, the program loading it the starter
// (program_start.h: everything on its way belongs to someone the run trusts, and no one else
// may change it) and loaded through the folder it stands in
// ("/proc/self/fd/<folder>/<entry>"): no name is walked again, and the module's $ORIGIN is its
// own folder, so libraries it finds beside itself load with it. The folder stays held while the
// module is loaded. Null when it is not loaded: `openError` is the errno value when the module
// could not be reached or was refused (EACCES for a rule, its reason kept), else 0 (dlerror()
// tells).
void* LoadModuleFile(const char* name, int flags, int& openError);

// The address of `symbol` in a module LoadModuleFile gave, as dlsym finds it (dlerror() tells
// when null).
void* ModuleSymbol(void* module, const char* symbol);

// Releases a module LoadModuleFile gave, and the folder held for it; null is allowed.
void UnloadModuleFile(void* module);

}  // namespace torq
