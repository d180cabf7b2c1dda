// Mounts a test makes as root are its own: made in a mount namespace of the test process's own
// (the runs it starts share it), they go with the process however it ends, a Ctrl-C included,
// and no other process sees them. Where no namespace can be had, they are made where the test
// stands, and only the test's own unmount lets them go.
#pragma once
#include <sched.h>
#include <sys/mount.h>

namespace torqtest {

inline void KeepMountsToThisProcess() {
  static const bool own = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  static_cast<void>(own);
}

}  // namespace torqtest
