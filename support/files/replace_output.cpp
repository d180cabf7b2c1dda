#include "support/files/replace_output.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/files/file_identity.h"

int ReplaceOutput(const torq::Place& temporary, const torq::Place& target, int judged) {
  const int at = target.Folder();
  const char* from = temporary.Leaf().c_str();
  const char* to = target.Leaf().c_str();
  // A rename over an existing file makes this file system start writing the new file's data at
  // once and drop the old one's, both inside the call; an exchange of the two names does neither,
  // and the old file goes with its unlink. Only a regular file is swapped out: anything else in
  // the target's place (a folder) must make the move fail, as a rename does, not end up under the
  // temporary name.
  struct stat info {}, expected {};
  const bool checked = judged >= 0;
  // Nothing judged in place: the new file takes a free name, never one taken meanwhile.
  if (!checked) {
    if (renameat2(temporary.Folder(), from, at, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EEXIST && errno != EINVAL && errno != ENOSYS) return -1;
  }
  const bool regular = target.Look(info) == 0 && S_ISREG(info.st_mode);
  if (checked && fstat(judged, &expected) != 0) return -1;
  if (checked && !(regular && SameFile(info, expected))) {
    errno = ESTALE;
    return -1;
  }
  if (regular && renameat2(temporary.Folder(), from, at, to, RENAME_EXCHANGE) == 0) {
    // What the exchange took out must be the file judged, or it goes back.
    struct stat moved {};
    if (checked && (temporary.Look(moved) != 0 || !SameFile(moved, expected))) {
      const int back = renameat2(temporary.Folder(), from, at, to, RENAME_EXCHANGE);
      errno = back == 0 ? ESTALE : errno;
      return -1;
    }
    unlinkat(temporary.Folder(), from, 0);  // the old output; a failure leaves it under the temporary name
    return 0;
  }
  return renameat(temporary.Folder(), from, at, to) == 0 ? 0 : -1;
}
