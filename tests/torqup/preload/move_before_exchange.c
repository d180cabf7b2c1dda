/* Loaded into torq4 by the tests (LD_PRELOAD): right before the first exchange of two names (a
   finished file about to take its target's place), the file or folder named by
   TORQ_TEST_MOVE_IN is moved into the target's place, as another program's `mv` landing between
   the run's last look at the target and the exchange. A folder cannot be renamed over a file:
   the file is removed first, as `rm c.tq; mv dir c.tq` would. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int renameat2(int olddir, const char* oldname, int newdir, const char* newname, unsigned int flags) {
  static int moved;
  const char* source = getenv("TORQ_TEST_MOVE_IN");
  if ((flags & RENAME_EXCHANGE) != 0 && !moved && source != NULL) {
    moved = 1;
    if (rename(source, newname) != 0 && (errno == EISDIR || errno == ENOTDIR)) {
      unlink(newname);
      rename(source, newname);
    }
  }
  return ((int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2"))(
      olddir, oldname, newdir, newname, flags);
}
