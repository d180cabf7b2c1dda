#include "support/files/signal_undo.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "support/build_stamp.h"
#include "support/paths.h"
#include "support/files/file_identity.h"
#include "support/files/name_gate.h"
#include "support/files/name_moves.h"

TORQ_BUILD_STAMP("TorqSignalUndo")

namespace {

// What the handler does with a slot's file.
constexpr std::int64_t kRemove = -1;      // a file this run made: removed
constexpr std::int64_t kPutBack = -2;     // a file moved aside to be deleted: back to its name

// Storage the signal handler reads: fixed at start, no allocation, no locks. A slot is filled
// while it is free and published by setting its flag; the handler reads only published slots.
constexpr int kSlots = 8;
struct Slot {
  int folder = -1;             // the folder the file stands in (a descriptor)
  bool owned = false;          // whether the slot closes `folder` as it ends (else the caller keeps it)
  int fd = -1;                 // the run's descriptor on the file: the undo acts on that file only
  std::int64_t kept = kRemove; // kRemove, kPutBack, or the length an appended file is cut back to
  char leaf[NAME_MAX + 1];     // its name in the folder
  char aside[NAME_MAX + 1];    // kPutBack: the private name it was moved to
};
Slot gSlots[kSlots];
volatile std::sig_atomic_t gInUse[kSlots];

// Whether the entry `leaf` of `folder` is the file open on `fd` (async-signal-safe).
bool Names(int folder, const char* leaf, int fd) {
  struct stat mine {}, named {};
  return fstat(fd, &mine) == 0 && fstatat(folder, leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(mine, named);
}

// Takes back what a slot stands for, with async-signal-safe calls only.
void UndoSlot(const Slot& slot) {
  if (slot.fd < 0 || slot.folder < 0) return;
  if (slot.kept >= 0) {
    [[maybe_unused]] const int cut = ftruncate(slot.fd, static_cast<off_t>(slot.kept));
  } else if (slot.kept == kPutBack) {
    // Never over a file that took the name meanwhile: then it stays under the private name.
    if (Names(slot.folder, slot.aside, slot.fd)) torq::MoveWithoutReplacing(slot.folder, slot.aside, slot.leaf);
  } else if (Names(slot.folder, slot.leaf, slot.fd)) {
    // A file this run made goes only while its name still leads to it.
    unlinkat(slot.folder, slot.leaf, 0);
  }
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

// The signals this handler was installed for, so that only those are set aside at the end.
volatile std::sig_atomic_t gInstalled[NSIG];

extern "C" void RemoveTemporariesAndRaise(int signal) {
  const int saved = errno;
  // Every ending signal is blocked while this runs (the action's mask), so a second one cannot
  // end the process half way through the undo.
  for (int i = 0; i < kSlots; ++i) {
    if (gInUse[i] != 0) UndoSlot(gSlots[i]);
  }
  // The process ends by the first signal: the others that came meanwhile are dropped, and this
  // one, raised again at its default action, is delivered as the handler returns and its mask
  // goes (a fault before its instruction runs again), with the core dump its default makes.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int other = 1; other < NSIG; ++other) {
    if (other != signal && gInstalled[other] != 0) sigaction(other, &ignore, nullptr);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
  errno = saved;
}

// A free slot, or one whose file is gone (its registration was never ended); -1 when none.
int FreeSlot() {
  for (int i = 0; i < kSlots; ++i) {
    if (gInUse[i] == 0) return i;
  }
  for (int i = 0; i < kSlots; ++i) {
    struct stat info {};
    const Slot& slot = gSlots[i];
    if (fstatat(slot.folder, slot.kept == kPutBack ? slot.aside : slot.leaf, &info, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT) {
      return i;
    }
  }
  return -1;
}

void Unpublish(int i) {
  gInUse[i] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (gSlots[i].folder >= 0 && gSlots[i].owned) close(gSlots[i].folder);
  gSlots[i].folder = -1;
  gSlots[i].owned = false;
  gSlots[i].fd = -1;
}

bool CopyName(char* to, std::size_t size, const std::string& from) {
  if (from.size() >= size) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

// Publishes a slot for the file open on `fd`, in the folder `folder`. An `owned` folder is taken
// over: closed here on failure, else when the slot is released; one not owned stays the caller's.
void Register(int folder, const std::string& leaf, const std::string& aside, int fd, std::int64_t kept,
              bool owned = true) {
  const int slot = folder < 0 || leaf.empty() ? -1 : FreeSlot();
  if (slot < 0) {
    if (folder >= 0 && owned) close(folder);
    return;
  }
  Unpublish(slot);
  Slot& s = gSlots[slot];
  if (!CopyName(s.leaf, sizeof s.leaf, leaf) || !CopyName(s.aside, sizeof s.aside, aside)) {
    if (owned) close(folder);
    return;
  }
  s.folder = folder;
  s.owned = owned;
  s.fd = fd;
  s.kept = kept;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  gInUse[slot] = 1;
}

int DupFolder(int folder) { return folder < 0 ? -1 : fcntl(folder, F_DUPFD_CLOEXEC, 3); }

}  // namespace

CleanupSignalsBlocked::CleanupSignalsBlocked() { sigprocmask(SIG_BLOCK, &EndingSignals(), &previous_); }

CleanupSignalsBlocked::~CleanupSignalsBlocked() {
  const int error = errno;
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
  errno = error;
}

void RegisterMadeAt(int folder, const std::string& leaf, int fd) { Register(DupFolder(folder), leaf, "", fd, kRemove); }

void RegisterMadeInHeld(int folder, const std::string& leaf, int fd) { Register(folder, leaf, "", fd, kRemove, false); }

void RegisterAppendedAt(int folder, const std::string& leaf, int fd, std::int64_t keptLength, bool created) {
  Register(DupFolder(folder), leaf, "", fd, created ? kRemove : keptLength);
}

void RegisterMovedAside(int folder, const std::string& leaf, const std::string& aside, int fd) {
  Register(DupFolder(folder), leaf, aside, fd, kPutBack);
}

void ReleaseRegistered(int fd) {
  for (int i = 0; i < kSlots; ++i) {
    if (gInUse[i] != 0 && gSlots[i].fd == fd) Unpublish(i);
  }
}

void RemoveTemporaries() {
  for (int i = 0; i < kSlots; ++i) {
    if (gInUse[i] == 0) continue;
    UndoSlot(gSlots[i]);
    Unpublish(i);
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
    // No SA_RESETHAND: it implies SA_NODEFER, and a second signal of the same kind would end
    // the process in the middle of the undo. The handler sets the default back itself.
    action.sa_flags = SA_ONSTACK;
    action.sa_mask = ending;
    if (sigaction(signal, &action, nullptr) == 0) gInstalled[signal] = 1;
  }
}
