#include "support/files/file_identity.h"

// Out of line: the path open stays in the file layer's own object, not in every caller's.
bool HeldFiles::HoldDescriptor(int fd, const FileId& id) {
  if (Contains(id)) return true;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  return Keep(heldTotal_ < Budget() ? open(self.c_str(), kPathOpen) : -1, id);
}
