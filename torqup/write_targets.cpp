#include "torqup/write_targets.h"

#include <sys/stat.h>

#include "support/build_stamp.h"
#include "support/name_gate.h"

TORQ_BUILD_STAMP("TorqTargets")

// The rules of what a name stands for live in the name gate, with every other rule for the
// names a run opens.
static_assert(kWrittenInPlace == torq::kGateWrittenInPlace && kWrittenOver == torq::kGateWrittenOver);

int ReplaceRefused(const std::string& path) { return torq::ReplaceRefused(path); }

int WriteRefusedAt(int fd) { return torq::WriteRefusedAt(fd); }

int ReplaceableTarget(const std::string& name, std::string& resolved) { return torq::ReplaceableTarget(name, resolved); }

mode_t CreateMode() {
  static const mode_t mask = [] {
    const mode_t current = umask(077);
    umask(current);
    return current;
  }();
  return 0666 & ~mask;
}
