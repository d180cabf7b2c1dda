#include "support/platform/debug_output.h"

#include <cstdlib>
#include <string_view>

#include "support/platform/file_io.h"

namespace torq::platform {

void DebugOutput(const char* text) {
  const char* name = std::getenv("TORQ_DEBUG_OUTPUT");
  if (!name || !*name || !text) return;
  // Opened as a message file is: through the gate, never waiting on a FIFO.
  FileHandle fd = kInvalidFile;
  if (FileOpenAppend(name, fd) != 0) return;
  std::string_view line(text);
  std::size_t written = 0;
  if (FileWrite(fd, line.data(), line.size(), written) == 0) FileWrite(fd, "\n", 1, written);
  FileClose(fd);
}

}  // namespace torq::platform
