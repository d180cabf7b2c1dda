#include "support/platform/standard_error.h"

#include <unistd.h>

#include <cstdio>

#include "support/platform/file_io.h"

namespace torq::platform {

bool RedirectStandardError(const char* name) {
  if (!name) return false;
  // Opened as every file of the run is (through the name gate once it is installed), and
  // without waiting for a FIFO's reader.
  FileHandle fd = kInvalidFile;
  if (FileOpenAppend(name, fd) != 0) return false;
  std::fflush(stderr);
  const bool ok = ::dup2(fd, STDERR_FILENO) >= 0;
  ::close(fd);
  return ok;
}

}  // namespace torq::platform
