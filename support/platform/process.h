// Process identity and scheduling priority.
#pragma once
#include <cstdint>

namespace torq::platform {

std::uint32_t ProcessId();

// Lowers the process's scheduling priority: 1 below normal, 2 idle. True on success.
bool LowerPriority(int level);

// Keeps the process out of core dumps (and from other processes of its user that would read its
// memory) from now on: called once it holds, or is about to hold, a password or key.
void KeepOutOfCoreDumps();

}  // namespace torq::platform
