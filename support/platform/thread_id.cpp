/*
 * Returns the calling thread's kernel id, cut to 32 bits.
 */
#include "support/platform/thread_id.h"

#include <unistd.h>

namespace torq::platform {

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::gettid()); }

}  // namespace torq::platform
