#include "support/files/name_moves.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/build_stamp.h"

TORQ_BUILD_STAMP("TorqNameMoves")

namespace torq {
namespace {

// The file system has no move that refuses to replace (FUSE answers EINVAL, others ENOSYS).
bool NoReplaceRefused(int error) { return error == EINVAL || error == ENOSYS; }

// A plain rename of `from` to `to`, only where `to` names nothing just before.
int RenameWhereFree(int folder, const char* from, const char* to) {
  struct stat taken {};
  if (fstatat(folder, to, &taken, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return renameat(folder, from, folder, to) == 0 ? 0 : errno;
}

}  // namespace

int MoveWithoutReplacing(int folder, const char* from, const char* to) noexcept {
  const int saved = errno;
  int error = renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
  if (NoReplaceRefused(error)) error = RenameWhereFree(folder, from, to);
  errno = saved;
  return error;
}

}  // namespace torq
