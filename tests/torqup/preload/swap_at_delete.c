/* Loaded into torq4 by the tests (LD_PRELOAD): at the run's first unlink or rename of the file
   that TORQ_SWAP_NAME names (known by its device and inode, whatever path the call spells),
   the file TORQ_SWAP_FROM is first moved to that name, as another program's `mv` landing
   between a delete's judgement and its removal. With TORQ_SWAP_THEN set, once the call has
   moved the name away, a new file holding that text takes the name again. With TORQ_SWAP_AT set,
   the call on that file (another one, such as an input) is what sets the move off: another
   program replacing a container just as an input of the run goes. TORQ_RENAME_FAILS names a
   file whose every rename fails with ENOENT while it stays in place, as a file of /proc does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int swapped;

typedef int (*RenameAt2)(int, const char*, int, const char*, unsigned int);

static RenameAt2 RealRename(void) { return (RenameAt2)dlsym(RTLD_NEXT, "renameat2"); }

/* Whether `name` (relative to `dir`) is the watched file; if so, the other file is moved in. */
static int SwapBefore(int dir, const char* name) {
  const char* watched = getenv("TORQ_SWAP_NAME");
  const char* from = getenv("TORQ_SWAP_FROM");
  const char* at = getenv("TORQ_SWAP_AT");
  if (swapped || watched == NULL || from == NULL) return 0;
  struct stat a, b;
  if (fstatat(dir, name, &a, AT_SYMLINK_NOFOLLOW) != 0 || lstat(at != NULL ? at : watched, &b) != 0) return 0;
  if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return 0;
  swapped = 1;
  RealRename()(AT_FDCWD, from, AT_FDCWD, watched, 0);
  return at == NULL;
}

static void TakeAgain(void) {
  const char* text = getenv("TORQ_SWAP_THEN");
  if (text == NULL) return;
  const int fd = open(getenv("TORQ_SWAP_NAME"), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (write(fd, text, strlen(text)) < 0) {
  }
  close(fd);
}

/* Whether `name` (relative to `dir`) is the file TORQ_RENAME_FAILS names. */
static int RenameFails(int dir, const char* name) {
  const char* failing = getenv("TORQ_RENAME_FAILS");
  struct stat a, b;
  if (failing == NULL || fstatat(dir, name, &a, AT_SYMLINK_NOFOLLOW) != 0 || lstat(failing, &b) != 0) return 0;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int renameat2(int olddir, const char* oldname, int newdir, const char* newname, unsigned int flags) {
  if (RenameFails(olddir, oldname)) {
    errno = ENOENT;
    return -1;
  }
  const int moved = SwapBefore(olddir, oldname);
  const int result = RealRename()(olddir, oldname, newdir, newname, flags);
  if (moved && result == 0) TakeAgain();
  return result;
}

int renameat(int olddir, const char* oldname, int newdir, const char* newname) {
  return renameat2(olddir, oldname, newdir, newname, 0);
}

int rename(const char* oldname, const char* newname) { return renameat2(AT_FDCWD, oldname, AT_FDCWD, newname, 0); }

int unlinkat(int dir, const char* name, int flags) {
  SwapBefore(dir, name);
  return ((int (*)(int, const char*, int))dlsym(RTLD_NEXT, "unlinkat"))(dir, name, flags);
}

int unlink(const char* name) { return unlinkat(AT_FDCWD, name, 0); }
