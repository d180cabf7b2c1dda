/* Loaded into torq4 by the tests (LD_PRELOAD): right after the first exchange of two names
   (a finished file taking its target's place), SIGTERM is raised, as a user's kill landing
   between the exchange and the removal of the old file. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdio.h>

int renameat2(int olddir, const char* oldname, int newdir, const char* newname, unsigned int flags) {
  static int raised;
  const int result = ((int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2"))(
      olddir, oldname, newdir, newname, flags);
  if (result == 0 && (flags & RENAME_EXCHANGE) != 0 && !raised) {
    raised = 1;
    raise(SIGTERM);
  }
  return result;
}
