/*
 * Asks statx about the descriptor itself: an empty name with AT_EMPTY_PATH walks no path.
 */
#include "support/files/descriptor_state.h"

#include <fcntl.h>

#include <cerrno>

namespace torq {

int DescriptorState(int fd, struct statx& state) {
  state = {};
  return ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &state) == 0 ? 0 : errno;
}

}  // namespace torq
