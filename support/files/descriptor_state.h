// What the system tells of an open file, asked of its descriptor alone (no name walked): here, in
// the file layer, because the call that asks it (statx) also takes names.
#pragma once
#include <sys/stat.h>

namespace torq {

// The state of the file open on `fd`, birth time included where the file system keeps one:
// 0 or an errno value.
int DescriptorState(int fd, struct statx& state);

}  // namespace torq
