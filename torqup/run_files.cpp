#include "torqup/run_files.h"

#include "support/build_stamp.h"

#include "support/message_output.h"
#include "torqup/run_state.h"
#include "support/shown_names.h"

TORQ_BUILD_STAMP("TorqRunFiles")

void HoldRunFile(int fd) {
  if (RunState* state = CurrentRunState(); state != nullptr && fd >= 0) state->ownFiles.HoldDescriptor(fd);
}

void HoldRunFileNamed(const std::string& name) {
  if (RunState* state = CurrentRunState()) state->ownFiles.HoldName(name);
}

bool RefusedAsRunFile(const std::string& name) {
  const RunState* state = CurrentRunState();
  if (state == nullptr) return false;
  const auto file = IdOfName(name);
  if (!file || !state->ownFiles.Contains(*file)) return false;
  MsgPutF("*ERROR* %s: this run reads its parameters, password or code table from this file; it is not written\n",
          ShownName(name).c_str());
  return true;
}

void MemberOutputs::Wrote(const std::string& name, const FileId& file, MemberOutput written) {
  if (!files_.try_emplace(file, std::move(written)).second) return;
  // Held through the name only while it leads to the file written; otherwise known by number.
  if (IdOfName(name) == file) held_.HoldName(name);
}

const MemberOutput* MemberOutputs::At(const std::string& name) const {
  const auto file = IdOfName(name);
  if (!file) return nullptr;
  const auto found = files_.find(*file);
  return found == files_.end() ? nullptr : &found->second;
}
