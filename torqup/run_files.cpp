/*
 * Records the parameter, password and code-table files of the current run in its ownFiles set, and
 * refuses a write that would land on one of them, matched by file identity with links followed.
 * Each RefusedAsRunFile overload resolves one step further and calls the next, and the last one
 * prints the error. MemberOutputs maps file identities to the member a restore wrote there.
 */
#include "torqup/run_files.h"

#include "support/build_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "support/message_output.h"
#include "torqup/run_state.h"
#include "support/shown_names.h"

TORQ_BUILD_STAMP("TorqRunFiles")

void HoldRunFile(int fd) {
  // Outside a run, or for a negative descriptor, nothing is held.
  if (RunState* state = CurrentRunState(); state != nullptr && fd >= 0) state->ownFiles.HoldDescriptor(fd);
}

void HoldRunFileNamed(const std::string& name) {
  if (RunState* state = CurrentRunState()) torq::HoldNamed(state->ownFiles, name);
}

bool RefusedAsRunFile(const std::string& name) {
  torq::Place place;
  // A name whose place cannot be found is not refused.
  if (torq::PlaceOf(name, place) != 0) return false;
  place.SetShown(name);
  return RefusedAsRunFile(place);
}

bool RefusedAsRunFile(const torq::Place& place) {
  // The file itself, or the file a link there leads to.
  struct stat info {};
  if (torq::LookFollowing(place, info) != 0) return false;
  return RefusedAsRunFile(place, IdOf(info));
}

bool RefusedAsRunFile(const torq::Place& place, const FileId& file) {
  const RunState* state = CurrentRunState();
  if (state == nullptr || !state->ownFiles.Contains(file)) return false;
  MsgPutF("*ERROR* %s: this run reads its parameters, password or code table from this file; it is not written\n",
          ShownName(place.Shown()).c_str());
  return true;
}

// try_emplace leaves an existing entry unchanged, so the first member written to a file is kept.
void MemberOutputs::Wrote(const FileId& file, MemberOutput written) { files_.try_emplace(file, std::move(written)); }

const MemberOutput* MemberOutputs::At(const torq::Place& place) const {
  struct stat info {};
  // A place that cannot be looked at yields null, the same as a file nothing was written to.
  if (torq::LookFollowing(place, info) != 0) return nullptr;
  const auto found = files_.find(IdOf(info));
  return found == files_.end() ? nullptr : &found->second;
}

const MemberOutput* MemberOutputs::At(const FileId& file) const {
  const auto found = files_.find(file);
  return found == files_.end() ? nullptr : &found->second;
}
