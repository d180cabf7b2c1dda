/* Loaded into torq4 by the tests (LD_PRELOAD): each time the process opens a file whose last
   part is TORQ_DUMPABLE_AT, whether it could then be dumped (prctl PR_GET_DUMPABLE: 1 or 0) is
   appended as a line to the file that TORQ_DUMPABLE_LOG names. The first line, written as the
   library is loaded, is "started " and whether the process could be dumped as the system
   started it, before any of its own code ran. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <unistd.h>

static void Note(const char* name, int fd) {
  const char* at = getenv("TORQ_DUMPABLE_AT");
  const char* log = getenv("TORQ_DUMPABLE_LOG");
  if (fd < 0 || name == NULL || at == NULL || log == NULL) return;
  const char* slash = strrchr(name, '/');
  if (strcmp(slash != NULL ? slash + 1 : name, at) != 0) return;
  const int dumpable = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
  FILE* out = fopen(log, "a");
  if (out == NULL) return;
  fprintf(out, "%d\n", dumpable);
  fclose(out);
}

__attribute__((constructor)) static void Started(void) {
  const char* log = getenv("TORQ_DUMPABLE_LOG");
  if (log == NULL) return;
  FILE* out = fopen(log, "a");
  if (out == NULL) return;
  fprintf(out, "started %d\n", prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
  fclose(out);
}

static mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

#define OPEN_AT(function)                                                                    \
  int function(int dir, const char* name, int flags, ...) {                                  \
    va_list args;                                                                            \
    va_start(args, flags);                                                                   \
    const mode_t mode = ModeOf(flags, args);                                                 \
    va_end(args);                                                                            \
    const int fd = ((int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #function))(dir, name, flags, mode); \
    if ((flags & O_PATH) == 0) Note(name, fd);                                               \
    return fd;                                                                               \
  }

#define OPEN(function)                                                                       \
  int function(const char* name, int flags, ...) {                                           \
    va_list args;                                                                            \
    va_start(args, flags);                                                                   \
    const mode_t mode = ModeOf(flags, args);                                                 \
    va_end(args);                                                                            \
    const int fd = ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #function))(name, flags, mode); \
    if ((flags & O_PATH) == 0) Note(name, fd);                                               \
    return fd;                                                                               \
  }

OPEN_AT(openat)
OPEN_AT(openat64)
OPEN(open)
OPEN(open64)
