#include "support/files/signal_undo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "support/build_stamp.h"
#include "support/paths.h"
#include "support/files/file_identity.h"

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

// Every signal whose default action ends the process and that can be caught: a run ended by
// any of them takes back what it started, as one ended by SIGTERM does. The faults among them
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) are taken too: the undo reads only
// the storage above and acts only on the files the run holds open, so even after a fault
// elsewhere it touches nothing but the run's own unfinished files, and a file appended to in
// place is cut back exactly when a run dies half way. Left out: SIGPIPE and SIGXFSZ, which the
// program ignores so that a write to a closed pipe or past the file-size limit fails (EPIPE,
// EFBIG) and the run takes back its files on its error path and ends with its own code; SIGKILL
// and SIGSTOP, which no handler sees.
constexpr int kFixedEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                       SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                                       SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// The ending signals, the real-time ones (whose default action ends the process too) included.
sigset_t EndingSignalsOf() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kFixedEndingSignals) sigaddset(&set, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
  return set;
}

const sigset_t& EndingSignals() {
  static const sigset_t set = EndingSignalsOf();
  return set;
}

// Room for the handler when the run's own stack is used up, so that even then it runs.
alignas(16) char gHandlerStack[64 * 1024];

extern "C" void RemoveTemporariesAndRaise(int signal) {
  const int saved = errno;
  for (int i = 0; i < kSlots; ++i) {
    if (gInUse[i] != 0) UndoSlot(i);
  }
  // The handler was installed with SA_RESETHAND: the default disposition is back, and the
  // signal, raised again, ends the process once the handler returns (a fault before its
  // instruction runs again), with the core dump its default action makes.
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

CleanupSignalsBlocked::CleanupSignalsBlocked() { sigprocmask(SIG_BLOCK, &EndingSignals(), &previous_); }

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
  stack_t current {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t own {};
    own.ss_sp = gHandlerStack;
    own.ss_size = sizeof gHandlerStack;
    sigaltstack(&own, nullptr);
  }
  const sigset_t& ending = EndingSignals();
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (sigismember(&ending, signal) != 1) continue;
    // Only a signal at its default action is taken: one ignored at the start stays ignored,
    // and one with a handler already (a sanitizer's) keeps it.
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndRaise;
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    action.sa_mask = ending;
    sigaction(signal, &action, nullptr);
  }
}
