#include "torqup/signal_undo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "support/build_stamp.h"
#include "support/paths.h"
#include "torqup/file_identity.h"

TORQ_BUILD_STAMP("TorqSignalUndo")

namespace {

// Storage the signal handler reads: fixed at start, no allocation, no locks. A slot's path is
// written while the slot is free and published by setting its flag; the handler reads only
// published slots.
constexpr int kSlots = 8;
char gPaths[kSlots][kTorqMaxPath];
volatile std::sig_atomic_t gInUse[kSlots];
// -1: the file is removed; else a file appended to in place, cut back to this length.
std::int64_t gKeptLength[kSlots];
// The descriptor the run holds on the slot's file: the undo acts on that file, never on
// whatever another process put under its name since.
int gFds[kSlots];

// Takes back what a slot stands for, with async-signal-safe calls only (fstat, lstat, unlink,
// ftruncate).
void UndoSlot(int i) {
  const int fd = gFds[i];
  if (fd < 0) return;
  if (gKeptLength[i] >= 0) {
    [[maybe_unused]] const int cut = ftruncate(fd, static_cast<off_t>(gKeptLength[i]));
    return;
  }
  // A file this run made goes only while its name still leads to it.
  struct stat mine {}, named {};
  if (fstat(fd, &mine) == 0 && lstat(gPaths[i], &named) == 0 && SameFile(mine, named)) unlink(gPaths[i]);
}

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemoveTemporariesAndRaise(int signal) {
  const int saved = errno;
  for (int i = 0; i < kSlots; ++i) {
    if (gInUse[i] != 0) UndoSlot(i);
  }
  // The handler was installed with SA_RESETHAND: the default disposition is back, and the
  // signal, raised again, ends the process once the handler returns.
  raise(signal);
  errno = saved;
}

bool Exists(const char* path) {
  struct stat info {};
  return lstat(path, &info) == 0 || errno != ENOENT;
}

// A free slot, or one whose file is gone (its registration was never ended); -1 when none.
int FreeSlot() {
  for (int i = 0; i < kSlots; ++i) {
    if (gInUse[i] == 0) return i;
  }
  for (int i = 0; i < kSlots; ++i) {
    if (!Exists(gPaths[i])) return i;
  }
  return -1;
}

void Register(const std::string& name, int fd, std::int64_t keptLength) {
  if (name.size() >= kTorqMaxPath) return;
  const int slot = FreeSlot();
  if (slot < 0) return;
  gInUse[slot] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(gPaths[slot], name.c_str(), name.size() + 1);
  gKeptLength[slot] = keptLength;
  gFds[slot] = fd;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gInUse[slot] = 1;
}

}  // namespace

CleanupSignalsBlocked::CleanupSignalsBlocked() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (const int signal : kCleanupSignals) sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, &previous_);
}

CleanupSignalsBlocked::~CleanupSignalsBlocked() {
  const int error = errno;
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
  errno = error;
}

void RegisterMade(const std::string& name, int fd) { Register(name, fd, -1); }

void RegisterAppended(const std::string& target, int fd, std::int64_t keptLength, bool created) {
  Register(target, fd, created ? -1 : keptLength);
}

void ReleaseTemporary(const std::string& name) {
  for (int i = 0; i < kSlots; ++i) {
    if (gInUse[i] != 0 && name == gPaths[i]) gInUse[i] = 0;
  }
}

void RemoveTemporaries() {
  for (int i = 0; i < kSlots; ++i) {
    if (gInUse[i] == 0) continue;
    UndoSlot(i);
    gInUse[i] = 0;
  }
}

void InstallTemporaryCleanup() {
  for (const int signal : kCleanupSignals) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndRaise;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal, &action, nullptr);
  }
}
