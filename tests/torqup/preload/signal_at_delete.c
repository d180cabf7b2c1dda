/* Loaded into torq4 by the tests (LD_PRELOAD): with TORQ_SIGNAL_AT_DELETE=N, signal N is raised
   right after a delete moved its file to a private name, as a user's kill landing in the middle
   of the delete. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

int renameat2(int olddir, const char* oldname, int newdir, const char* newname, unsigned int flags) {
  const int result = ((int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2"))(
      olddir, oldname, newdir, newname, flags);
  const char* wanted = getenv("TORQ_SIGNAL_AT_DELETE");
  const size_t length = strlen(newname);
  if (result == 0 && wanted != NULL && length > 4 && strcmp(newname + length - 4, ".del") == 0) raise(atoi(wanted));
  return result;
}
