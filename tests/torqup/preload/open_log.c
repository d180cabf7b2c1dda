/* Loaded into torq4 by the tests (LD_PRELOAD): every name the process opens successfully is
   appended, one per line, to the file that TORQ_OPEN_LOG names, so a test can tell how often
   each file was opened by name. A path descriptor (O_PATH: it reads and writes nothing) is
   logged with " (path)" after the name. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void Log(const char* name, int flags, int fd) {
  const char* log = getenv("TORQ_OPEN_LOG");
  if (fd < 0 || log == NULL || name == NULL) return;
  int out = ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open"))(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0) return;
  static const char kPath[] = " (path)";
  const size_t mark = (flags & O_PATH) != 0 ? sizeof kPath - 1 : 0;
  char line[4200];
  size_t n = strlen(name);
  if (n > sizeof line - 2 - mark) n = sizeof line - 2 - mark;
  memcpy(line, name, n);
  memcpy(line + n, kPath, mark);
  n += mark;
  line[n] = '\n';
  ssize_t written = write(out, line, n + 1);
  (void)written;
  close(out);
}

static mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

#define OPEN_WRAPPER(fn)                                                              \
  int fn(const char* name, int flags, ...) {                                          \
    va_list args;                                                                     \
    va_start(args, flags);                                                            \
    const mode_t mode = ModeOf(flags, args);                                          \
    va_end(args);                                                                     \
    const int fd = ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #fn))(name, flags, mode); \
    Log(name, flags, fd);                                                             \
    return fd;                                                                        \
  }

#define OPENAT_WRAPPER(fn)                                                                \
  int fn(int dir, const char* name, int flags, ...) {                                     \
    va_list args;                                                                         \
    va_start(args, flags);                                                                \
    const mode_t mode = ModeOf(flags, args);                                              \
    va_end(args);                                                                         \
    const int fd = ((int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #fn))(dir, name, flags, mode); \
    Log(name, flags, fd);                                                                 \
    return fd;                                                                            \
  }

OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)
