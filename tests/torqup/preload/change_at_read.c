/* Loaded into torq4 by the tests (LD_PRELOAD): right after the first read of the file that
   TORQ_CHANGE_FILE names, another program's edit is made to it: its first bytes are rewritten in
   place (with TORQ_CHANGE_BYTES, or with the same bytes), its size unchanged. With
   TORQ_CHANGE_KEEP_MTIME set, the modification time is put back afterwards, as `touch -r`
   would. The edit waits for the clock to pass the file's change time, so the file's times show
   it whatever the clock's grain. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int changed;

static int Later(const struct timespec* a, const struct timespec* b) {
  return a->tv_sec > b->tv_sec || (a->tv_sec == b->tv_sec && a->tv_nsec > b->tv_nsec);
}

static void Change(const char* name) {
  struct stat before;
  if (stat(name, &before) != 0) return;
  for (int i = 0; i < 1000; ++i) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (Later(&now, &before.st_ctim)) break;
    const struct timespec pause = {0, 1000000};
    nanosleep(&pause, NULL);
  }
  const int fd = open(name, O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  char bytes[64];
  const char* given = getenv("TORQ_CHANGE_BYTES");
  ssize_t length = 0;
  if (given != NULL) {
    length = (ssize_t)strlen(given);
    if (length > (ssize_t)sizeof bytes) length = sizeof bytes;
    memcpy(bytes, given, (size_t)length);
  } else {
    length = pread(fd, bytes, 10, 0);
  }
  if (length > 0 && pwrite(fd, bytes, (size_t)length, 0) == length && getenv("TORQ_CHANGE_KEEP_MTIME") != NULL) {
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    futimens(fd, times);
  }
  close(fd);
}

ssize_t read(int fd, void* buffer, size_t count) {
  const ssize_t got = ((ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read"))(fd, buffer, count);
  const char* name = getenv("TORQ_CHANGE_FILE");
  if (!changed && got > 0 && name != NULL) {
    struct stat read, named;
    if (fstat(fd, &read) == 0 && stat(name, &named) == 0 && S_ISREG(read.st_mode) && read.st_dev == named.st_dev &&
        read.st_ino == named.st_ino) {
      changed = 1;
      Change(name);
    }
  }
  return got;
}
