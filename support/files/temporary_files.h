// Files a run writes whole (containers, restored outputs) go under a temporary name in their
// target's folder and take the target's name only when complete. A run that fails removes
// them; a run ended by a signal removes them in the signal handler (see signal_undo.h), so no
// half-written file is ever left under a name that reads as whole.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/files/file_locks.h"
#include "support/files/signal_undo.h"
#include "support/files/create_mode.h"
#include "support/files/name_gate.h"
#include "support/files/place.h"

// One file written under a temporary name, to replace its target whole. The temporary is
// created exclusively, never through a link, under a name no other process can foresee, and
// readable by its owner only until it takes the target's place. Then it gets the mode, owner
// and group the target has at that moment when it is a regular file (as far as this process may
// set them), or, as a new file, the mode a plain create gives less every bit its sources lack
// (see LimitMode). A file added to (keepContent) keeps its mode less every bit its new sources
// lack. Removed when it is given up or destroyed uncommitted. The run writes it
// through Descriptor(), never by opening its name again.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() { Discard(); }

  // Creates the temporary file for `target`, a place torq::WrittenPlace (or OutputPlace) handed
  // out with the answer `kind`, in the folder of the file it leads to; a target that cannot be
  // replaced (kGateWrittenOver) is refused with the reason (see ReplaceRefusedAt). With
  // `keepContent` the target is locked for the life of this object (made empty when missing, so a
  // second run that adds waits for this one) and its bytes are copied, so the work can add to
  // them. `allowed` is LimitMode's first call, made before the target is locked: the empty
  // file made to hold the lock has the mode the new file will get, so whoever may add to the
  // finished file may lock it meanwhile and wait, and no one else may write into it. 0 or an
  // errno value.
  int Begin(const torq::Place& target, int kind, bool keepContent, mode_t allowed = 0777);
  bool Active() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  // The file begun, as the system knows it: looked at once, the descriptor being the file's for
  // as long as it is active.
  std::optional<FileId> File() const {
    if (!file_ && fd_ >= 0) file_ = IdOfDescriptor(fd_);
    return file_;
  }
  const std::string& Name() const { return name_; }
  // The file replaced: the target, its links followed.
  const std::string& Target() const { return target_.Shown(); }
  const torq::Place& TargetPlace() const { return target_; }
  // Puts the file in its target's place. With `sync`, its bytes are flushed to the disk first
  // and the folder after. The file in place is locked first, so a run that adds to it or
  // appends to it finishes before it is replaced; with `keepContent` the commit goes only
  // while the name still leads to the file copied (else ESTALE, and what is there stays).
  // 0 or an errno value; on failure the temporary is removed.
  int Commit(bool sync = true) { return Commit(sync, nullptr); }
  // The same; once the file is in place, the descriptor on it goes to `*kept` (the caller's to
  // close) instead of being closed, so the caller holds the file without a copy of its own.
  int Commit(bool sync, int* kept);
  // Removes the temporary file.
  void Discard();
  // The file begun holds data of a source whose permission bits are `allowed`: as a new file it
  // grants no bit outside them, so no one reads it who could not read its sources. Every call
  // narrows it further, until the file is committed or discarded.
  void LimitMode(mode_t allowed);
  // The file `file` in place was written by this run: replacing it, the new file takes the mode
  // of a new file (LimitMode), not the mode of the run's own earlier output; or, when that output
  // took the mode `kept` of a file that stood there before the run, that mode again.
  void ReplacesOwnOutput(const FileId& file, std::optional<mode_t> kept = std::nullopt) {
    own_ = file;
    ownKept_ = kept;
  }
  // The mode the file last put in place kept from a file that stood there before the run (none:
  // it got a new file's mode).
  std::optional<mode_t> KeptMode() const { return kept_; }

 private:
  // The file the commit replaces, when it is a regular file: its state now, through `held`
  // (a descriptor on it), else through the name without following a link; `refused` is what an
  // open of it for writing would refuse (0: allowed).
  bool ReplacedFile(int held, struct stat& info, int& refused) const;
  // The file took its target's place: the temporary's state goes (its descriptor handed to
  // `kept` when given), and with `sync` the folder is flushed.
  void Placed(bool sync, int* kept);
  // The descriptor of the file put in place, to `*kept` or closed.
  void HandOver(int* kept) const;

  std::string name_;
  torq::Place target_, temporary_;
  std::optional<FileId> own_;
  std::optional<mode_t> ownKept_, kept_;
  mutable std::optional<FileId> file_;  // File(), once asked
  int fd_ = -1;
  mode_t allowed_ = 0777;
  FileLock lock_;
};
