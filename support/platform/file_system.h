// File-system services: sizes and positioning of open files, full paths by text.
#pragma once
#include <cstddef>
#include <cstdint>

namespace torq::platform {

// The absolute path of `name` by text alone: the current directory joined with a relative
// name, then "." and ".." steps and repeated '/' removed; the name need not exist. A trailing
// '/' is kept. Returns the length without NUL; when `size` is too small, the size needed
// (NUL included) and nothing is written; 0 on failure. With `keepParents`, a ".." of `name`
// stays where it stands unless it follows the root or the current directory's own parts: after
// a part that may be a link, it leads up from where the link led, which the text cannot know.
std::size_t FullPathByText(const char* name, char* buffer, std::size_t size, bool keepParents = false);

// While one lives (on this thread), FullPathByText asks the system for the current directory
// once and keeps its text: for a run, which never changes its current directory, so that a
// name does not cost a look at it each time. Nested ones share the outer one's text.
class CurrentFolderKept {
 public:
  CurrentFolderKept();
  ~CurrentFolderKept();
  CurrentFolderKept(const CurrentFolderKept&) = delete;
  CurrentFolderKept& operator=(const CurrentFolderKept&) = delete;

 private:
  bool outer_;
};

// Size of an open file; false when it cannot be read.
bool FileSizeOfHandle(int handle, std::uint64_t* size);
// Moves the file position (origin 0 begin, 1 current, 2 end); false on failure.
bool SeekHandle(int handle, std::int64_t distance, int origin, std::uint64_t* position);

}  // namespace torq::platform
