// Loading a module file (a shared library) the way every file of a run is reached.
#pragma once

namespace torq {

// Loads the module `name` with the dlopen flags `flags`. A bare name (no '/') is found where the
// system keeps its libraries. A name with a folder is walked by the gate's rules (name_gate.h),
// its entry judged in the folder reached (a regular file that opens for reading) and loaded
// through that folder ("/proc/self/fd/<folder>/<entry>"): no name is walked again, and the
// module's $ORIGIN is its own folder, so libraries it finds beside itself load with it. The
// folder stays held while the module is loaded. Null when it is not loaded: `openError` is the
// errno value when the module could not be reached (EACCES for a rule of the gate, its reason
// kept), else 0 (dlerror() tells).
void* LoadModuleFile(const char* name, int flags, int& openError);

// Releases a module LoadModuleFile gave, and the folder held for it; null is allowed.
void UnloadModuleFile(void* module);

}  // namespace torq
