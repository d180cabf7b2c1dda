#include "support/files/create_mode.h"

#include <sys/stat.h>

mode_t CreateMode() {
  // Read once: umask can only be read by setting it, which is not safe once threads may run.
  static const mode_t mask = [] {
    const mode_t current = umask(077);
    umask(current);
    return current;
  }();
  return 0666 & ~mask;
}
