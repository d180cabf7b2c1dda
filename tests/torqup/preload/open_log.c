/* Loaded into torq4 by the tests (LD_PRELOAD): every name the process opens successfully is
   appended, one per line, to the file that TORQ_OPEN_LOG names, so a test can tell how often
   each file was opened by name (a name opened from a folder descriptor is logged behind that
   folder's path). The names opened by a plain open(), not from a folder descriptor, go also
   to the file that TORQ_PLAIN_OPEN_LOG names. An O_PATH open only finds what a name stands
   for, reads and writes nothing, and is left out. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void LogTo(const char* variable, const char* name, int fd) {
  const char* log = getenv(variable);
  if (fd < 0 || log == NULL || name == NULL) return;
  int out = ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open"))(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0) return;
  char line[4200];
  size_t n = strlen(name);
  if (n > sizeof line - 2) n = sizeof line - 2;
  memcpy(line, name, n);
  line[n] = '\n';
  ssize_t written = write(out, line, n + 1);
  (void)written;
  close(out);
}

static mode_t ModeOf(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(args, int) : 0;
}

static void Log(const char* name, int fd) { LogTo("TORQ_OPEN_LOG", name, fd); }

static void LogPlain(const char* name, int fd) {
  LogTo("TORQ_OPEN_LOG", name, fd);
  LogTo("TORQ_PLAIN_OPEN_LOG", name, fd);
}

/* A name opened from the folder `dir`, as the path of that folder and the name. */
static void LogAt(int dir, const char* name, int fd) {
  if (name == NULL || name[0] == '/' || dir == AT_FDCWD) {
    LogPlain(name, fd);
    return;
  }
  char link[64], path[4200];
  snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) {
    Log(name, fd);
    return;
  }
  path[n] = '\0';
  if (strcmp(name, ".") != 0) {
    strncat(path, "/", sizeof path - strlen(path) - 1);
    strncat(path, name, sizeof path - strlen(path) - 1);
  }
  Log(path, fd);
}

#define OPEN_WRAPPER(fn)                                                              \
  int fn(const char* name, int flags, ...) {                                          \
    va_list args;                                                                     \
    va_start(args, flags);                                                            \
    const mode_t mode = ModeOf(flags, args);                                          \
    va_end(args);                                                                     \
    const int fd = ((int (*)(const char*, int, ...))dlsym(RTLD_NEXT, #fn))(name, flags, mode); \
    if ((flags & O_PATH) == 0) LogPlain(name, fd);                                    \
    return fd;                                                                        \
  }

#define OPENAT_WRAPPER(fn)                                                                \
  int fn(int dir, const char* name, int flags, ...) {                                     \
    va_list args;                                                                         \
    va_start(args, flags);                                                                \
    const mode_t mode = ModeOf(flags, args);                                              \
    va_end(args);                                                                         \
    const int fd = ((int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, #fn))(dir, name, flags, mode); \
    if ((flags & O_PATH) == 0) LogAt(dir, name, fd);                                      \
    return fd;                                                                            \
  }

OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)
