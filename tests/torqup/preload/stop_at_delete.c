/* Loaded into torq4 by the tests (LD_PRELOAD): the run stops itself (SIGSTOP) at a step of the
   delete of the file TORQ_STOP_NAME names when the run starts (known by its device and inode,
   under whatever name a call spells), so that a test can act while the delete stands there and
   then let it go on (SIGCONT). TORQ_STOP_AT=unlink stops just before the file is unlinked;
   TORQ_STOP_AT=aside just after it was moved to its private name. With TORQ_STOP_NO_RENAME set,
   every rename of the file fails with EINVAL, as on a file system that cannot move a name. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static struct stat watched;
static int watching, stopped;

__attribute__((constructor)) static void Watch(void) {
  const char* name = getenv("TORQ_STOP_NAME");
  watching = name != NULL && lstat(name, &watched) == 0;
}

static int IsWatched(int dir, const char* name) {
  struct stat st;
  return watching && fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == watched.st_dev &&
         st.st_ino == watched.st_ino;
}

static void StopAt(const char* step) {
  const char* at = getenv("TORQ_STOP_AT");
  if (stopped || at == NULL || strcmp(at, step) != 0) return;
  stopped = 1;
  raise(SIGSTOP);
}

typedef int (*RenameAt2)(int, const char*, int, const char*, unsigned int);

int renameat2(int olddir, const char* oldname, int newdir, const char* newname, unsigned int flags) {
  const int mine = IsWatched(olddir, oldname);
  if (mine && getenv("TORQ_STOP_NO_RENAME") != NULL) {
    errno = EINVAL;
    return -1;
  }
  const int result = ((RenameAt2)dlsym(RTLD_NEXT, "renameat2"))(olddir, oldname, newdir, newname, flags);
  const size_t length = strlen(newname);
  if (mine && result == 0 && length > 4 && strcmp(newname + length - 4, ".del") == 0) StopAt("aside");
  return result;
}

int renameat(int olddir, const char* oldname, int newdir, const char* newname) {
  return renameat2(olddir, oldname, newdir, newname, 0);
}

int rename(const char* oldname, const char* newname) { return renameat2(AT_FDCWD, oldname, AT_FDCWD, newname, 0); }

int unlinkat(int dir, const char* name, int flags) {
  if (IsWatched(dir, name)) StopAt("unlink");
  return ((int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat"))(dir, name, flags);
}

int unlink(const char* name) { return unlinkat(AT_FDCWD, name, 0); }
