// Files a run has made or changed and has not finished: a run ended by a signal (any whose
// default action ends the process, but SIGPIPE and SIGXFSZ, which the program ignores) takes
// them back in the signal handler (a temporary removed, an appended file cut back),
// so no half-written file is ever left under a name that reads as whole.
#pragma once
#include <csignal>
#include <cstdint>
#include <string>

// Registers a file this run made, written through `fd`: a signal removes it while its name
// still leads to it.
void RegisterMade(const std::string& name, int fd);

// Registers a file appended to in place through `fd`: until ReleaseTemporary is called with its
// name, a signal cuts that file back to `keptLength`, or removes it when the run `created` it
// and the name still leads to it.
void RegisterAppended(const std::string& target, int fd, std::int64_t keptLength, bool created);

// Ends the registration of a file for the signal handler (after its temporary was renamed
// into place or removed, or after an appended file was closed whole).
void ReleaseTemporary(const std::string& name);

// Takes back every registered file (removes a temporary, cuts back an appended file) and ends
// their registration.
void RemoveTemporaries();

// Has every signal whose default action ends the process (but SIGPIPE and SIGXFSZ) take back the registered files, then end the process by the same signal. A signal
// that was ignored at the start stays ignored; one that already has a handler (a sanitizer's)
// keeps it.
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
