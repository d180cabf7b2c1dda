/* Loaded into torq4 by the tests (LD_PRELOAD): the first flock call raises SIGTERM before it
   locks, as a user's kill reaching a run that waits for another run's lock. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <sys/file.h>

int flock(int fd, int operation) {
  static int raised;
  if (!raised) {
    raised = 1;
    raise(SIGTERM);
  }
  return ((int (*)(int, int))dlsym(RTLD_NEXT, "flock"))(fd, operation);
}
