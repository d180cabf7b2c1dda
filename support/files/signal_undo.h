// Files a run has made or changed and has not finished: a run ended by a signal (any whose
// default action ends the process, but SIGPIPE and SIGXFSZ, which the program ignores) takes
// them back in the signal handler (a temporary removed, an appended file cut back, a file moved
// aside to be deleted put back), so no half-written file is ever left under a name that reads
// as whole, and no file is left hidden. Each file is registered by its place: the folder it
// stands in (a descriptor) and its last part there, so the handler acts within that folder
// however the tree above it changes.
#pragma once
#include <csignal>
#include <cstdint>
#include <string>

// Registers a file this run made in the folder `folder` (a descriptor, duplicated here) as
// `leaf`, written through `fd`: a signal removes it while `leaf` still leads to it.
void RegisterMadeAt(int folder, const std::string& leaf, int fd);
// The same with `folder` borrowed, not duplicated: the caller keeps that descriptor open until
// the registration ends (a place it holds), and the registration costs no descriptor of its own.
void RegisterMadeInHeld(int folder, const std::string& leaf, int fd);

// Registers a file appended to in place through `fd`: until its registration ends, a signal cuts
// that file back to `keptLength`, or removes it when the run `created` it and `leaf` still leads
// to it.
void RegisterAppendedAt(int folder, const std::string& leaf, int fd, std::int64_t keptLength, bool created);

// Registers a file about to be moved from `leaf` to the private name `aside` in `folder` to be
// deleted, the file being the one `fd` is open on: should a signal come before the delete ends,
// the file found under `aside` goes back to `leaf` (never over another file).
void RegisterMovedAside(int folder, const std::string& leaf, const std::string& aside, int fd);

// Ends the registration of a file for the signal handler (after its temporary was renamed into
// place or removed, an appended file was closed whole, or a delete ended), by the descriptor it
// was registered with.
void ReleaseRegistered(int fd);

// Takes back every registered file (removes a temporary, cuts back an appended file, puts back
// a file moved aside) and ends their registration.
void RemoveTemporaries();

// Has every signal whose default action ends the process (but SIGPIPE and SIGXFSZ) take back
// the registered files, then end the process by the signal that came first: further signals
// wait while the files are taken back. A signal that was ignored at the start stays ignored;
// one that already has a handler (a sanitizer's) keeps it.
void InstallTemporaryCleanup();

// Holds off those signals for its life: a file made and registered in between, or a
// registered file moved and released in between, is never mistaken by one of them.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked();
  ~CleanupSignalsBlocked();
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};
