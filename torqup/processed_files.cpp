#include "torqup/processed_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>

#include "fio/name_expansion.h"
#include "support/build_stamp.h"
#include "support/message_output.h"
#include "support/files/name_gate.h"
#include "support/files/judged_file.h"
#include "support/files/place.h"
#include "support/shown_names.h"

TORQ_BUILD_STAMP("TorqProcessed")

namespace {

// Data that went to a stream cannot be shown to have arrived.
constexpr const char* kToStream =
    "its data went to a stream (standard output, a pipe, a FIFO, a socket, a device or a user I/O exit), not only "
    "into files this run wrote";

}  // namespace

std::string ProcessedFiles::WhereItWentIsGone(const FileId& id, const char* what) const {
  const auto it = written.find(id);
  if (it == written.end()) return std::string(what) + " it went into was not put in place whole";
  const WrittenFile& file = it->second;
  // Looked at in the place it was put in, never by a name walked again.
  struct stat now {};
  const std::string shown = ShownName(file.place.Shown());
  if (file.place.Look(now) != 0 || !SameFile(now, file.state)) {
    return std::string(what) + " " + shown + " was replaced or removed since this run wrote it";
  }
  if (!SameState(now, file.state)) return std::string(what) + " " + shown + " changed since this run wrote it";
  return {};
}

std::string ProcessedFiles::KeepReason(const ProcessedFile& file, const struct stat& now) const {
  // Read by a user I/O exit: what was read is not known to be this file.
  if (!file.identityKnown) return "it was not read from a file";
  if (file.notStored) return "the run failed before it was stored whole";
  if (now.st_dev != file.identity.st_dev || now.st_ino != file.identity.st_ino) {
    return "its name leads to another file than the one read";
  }
  // Against its state at the open: a change made while it was read is seen too, and the change
  // time shows a change whose modification time was put back.
  if (file.readPast >= 0 && SameState(now, file.identity)) {
    return "its size (" + std::to_string(now.st_size) + " bytes) says less than was read from it (" +
           std::to_string(file.readPast) + " bytes), so it cannot be shown unchanged";
  }
  if (file.changedWhileRead || !SameState(now, file.identity)) return "it changed after it was read";
  if (file.container >= 0 && static_cast<std::size_t>(file.container) < containers.size()) {
    const ContainerUse& use = containers[static_cast<std::size_t>(file.container)];
    if (use.listOnly) return "it was listed, not restored";
    if (!use.read) return "it was not read to its end";
    if (!use.notGivenBack.empty()) return use.notGivenBack;
    if (use.recordsCut) return "records of its members were cut to fit the output";
    if (use.restored < use.members) return "not every member of it was restored";
    // Goes only when each member is shown to be written as it is stored, not for want of a
    // known way its bytes changed.
    if (use.asStored < use.members) {
      return use.notAsStored.empty() ? "not every member of it was written as it is stored" : use.notAsStored;
    }
    if (use.outputReplaced) return "an output that held its members was replaced later in the run";
    if (!use.changedOutput.empty()) return "its output " + ShownName(use.changedOutput) + " changed since this run wrote it";
    if (use.toStream) return kToStream;
    return ProofGone(file);
  }
  if (file.inexact != nullptr) return file.inexact;
  if (!file.wentInto) return kToStream;
  return ProofGone(file);
}

std::string ProcessedFiles::ProofGone(const ProcessedFile& file) const {
  if (file.container < 0) return file.wentInto ? WhereItWentIsGone(*file.wentInto, "its container") : std::string();
  for (const auto& [output, holders] : outputHolds) {
    if (std::find(holders.begin(), holders.end(), file.container) == holders.end()) continue;
    if (std::string gone = WhereItWentIsGone(output, "its output"); !gone.empty()) return gone;
  }
  return {};
}

std::string ProcessedFiles::DoesNotComeBack(const ProcessedFile& file, int fd) const {
  if (file.container >= 0) return {};
  // The comparison has the last word: an input goes only when it is shown to come back.
  const auto it = file.wentInto ? written.find(*file.wentInto) : written.end();
  if (it == written.end() || !comesBack) return "it is not shown to come back from its container";
  return comesBack(file, it->second, fd);
}

void ProcessedFiles::AddInput(const std::string& name, int fd, const struct stat* opened,
                              const std::optional<FileId>& container, const char* inexact, std::int32_t member,
                              std::string changedBy, bool stored) {
  // Standard input has no name of its own to delete ("STDIN$" is only how it is shown).
  if (opened == nullptr && fd == 0) return;
  ProcessedFile file;
  file.name = name;
  file.wentInto = container;
  file.inexact = inexact;
  file.member = member;
  file.changedBy = std::move(changedBy);
  file.notStored = !stored;
  if (opened != nullptr) {
    file.identity = *opened;
    file.identityKnown = true;
    // Read to its end, a file stands where the reading stopped; more bytes came in since.
    struct stat now {};
    const off_t position = lseek(fd, 0, SEEK_CUR);
    file.changedWhileRead = S_ISREG(opened->st_mode) && position >= 0 && fstat(fd, &now) == 0 && position != now.st_size;
    // A file whose size says less than it holds: read to its end all the same, but its size and
    // times cannot show it unchanged.
    if (file.changedWhileRead && position > now.st_size && SameState(now, *opened)) file.readPast = position;
  }
  files.push_back(std::move(file));
}

int ProcessedFiles::BeginContainer() {
  containers.emplace_back();
  return static_cast<int>(containers.size()) - 1;
}

void ProcessedFiles::OutputReplaced(const FileId& file) {
  const auto held = outputHolds.find(file);
  if (held == outputHolds.end()) return;
  for (const int container : held->second) containers[static_cast<std::size_t>(container)].outputReplaced = true;
  outputHolds.erase(held);
}

void ProcessedFiles::MemberRestored(int container, const std::optional<FileId>& file,
                                    const std::string& notAsStored) {
  if (container < 0 || static_cast<std::size_t>(container) >= containers.size()) return;
  ContainerUse& use = containers[static_cast<std::size_t>(container)];
  use.restored += 1;
  if (notAsStored.empty()) {
    use.asStored += 1;
  } else if (use.notAsStored.empty()) {
    use.notAsStored = notAsStored;
  }
  if (file) {
    outputHolds[*file].push_back(container);
  } else {
    use.toStream = true;
  }
}

void ProcessedFiles::FileWritten(const torq::Place& place, int fd) {
  struct stat state {};
  if (fstat(fd, &state) == 0) FileWritten(place, fd, state);
}

void ProcessedFiles::FileWritten(const torq::Place& place, int fd, const struct stat& state) {
  if (!S_ISREG(state.st_mode)) return;
  // Held to the end of the run: removed meanwhile, it lends its inode number to no later output.
  writtenHeld.HoldDescriptor(fd, IdOf(state));
  written[IdOf(state)] = WrittenFile{place, state};
}

void ProcessedFiles::FileWrittenTaking(const torq::Place& place, int fd, const struct stat& state) {
  if (!S_ISREG(state.st_mode)) {
    close(fd);
    return;
  }
  writtenHeld.HoldTaken(fd, IdOf(state));
  written[IdOf(state)] = WrittenFile{place, state};
}

void ProcessedFiles::OutputReopened(const struct stat& now) {
  const auto it = written.find(IdOf(now));
  if (it == written.end() || SameState(now, it->second.state)) return;
  const auto held = outputHolds.find(IdOf(now));
  if (held == outputHolds.end()) return;
  for (const int container : held->second) containers[static_cast<std::size_t>(container)].changedOutput = it->second.place.Shown();
}

void ProcessedFiles::RecordsCut(int container) {
  if (container < 0 || static_cast<std::size_t>(container) >= containers.size()) return;
  containers[static_cast<std::size_t>(container)].recordsCut = true;
}

void ProcessedFiles::ContainerOpened(int container, const std::string& name, int fd, const struct stat* opened,
                                     bool listOnly) {
  if (container < 0 || static_cast<std::size_t>(container) >= containers.size()) return;
  ContainerUse& use = containers[static_cast<std::size_t>(container)];
  use.opened = true;
  use.listOnly = listOnly;
  if (opened == nullptr && fd == 0) return;
  AddContainerFile(container, name, opened);
}

void ProcessedFiles::ContainerRead(int container, const std::string& name, const struct stat* read,
                                   std::int32_t members, std::string notGivenBack) {
  if (container < 0 || static_cast<std::size_t>(container) >= containers.size()) return;
  ContainerUse& use = containers[static_cast<std::size_t>(container)];
  use.members = members;
  use.read = true;
  use.notGivenBack = std::move(notGivenBack);
  if (!use.opened) AddContainerFile(container, name, read);
}

void ProcessedFiles::AddContainerFile(int container, const std::string& name, const struct stat* state) {
  ProcessedFile file;
  file.name = name;
  file.container = container;
  if (state != nullptr) {
    file.identity = *state;
    file.identityKnown = true;
  }
  files.push_back(std::move(file));
}

void ProcessedFiles::NameKept() const {
  std::set<FileId> done;
  std::set<std::string> doneNames;
  for (const ProcessedFile& file : files) {
    if (file.name.empty()) continue;
    if (file.identityKnown ? !done.insert(IdOf(file.identity)).second : !doneNames.insert(file.name).second) continue;
    // Gone meanwhile: nothing is kept.
    struct stat now {};
    torq::Place place;
    if (torq::PlaceOf(file.name, place) != 0 || place.Look(now) != 0) continue;
    std::string reason = S_ISREG(now.st_mode) ? KeepReason(file, now) : std::string();
    if (reason.empty()) reason = "the run ended with an error, and deletes nothing";
    MsgPutF("*ERROR* %s: %s\n", ShownName(file.name).c_str(), reason.c_str());
  }
}

std::int32_t ProcessedFiles::DeleteAll() const {
  std::int32_t result = 0;
  auto keep = [&result](const std::string& name, const char* reason) {
    // The end of the run reports the code with its text ("File was not deleted").
    MsgPutF("*ERROR* %s: %s\n", ShownName(name).c_str(), reason);
    if (result == 0) result = kFioEraseFailed;
  };
  // A file read more than once (named twice, or under two names) goes only when every reading
  // lets it go, and is deleted, or named as kept, once.
  auto judge = [this](const ProcessedFile& reading, const JudgedFile& held) {
    std::string reason = KeepReason(reading, held.State());
    return reason.empty() ? DoesNotComeBack(reading, held.Descriptor()) : reason;
  };
  auto firstReason = [this](const ProcessedFile& file, const auto& why) -> std::string {
    if (!file.identityKnown) return why(file);
    for (const ProcessedFile& reading : files) {
      if (!reading.identityKnown || IdOf(reading.identity) != IdOf(file.identity)) continue;
      if (std::string reason = why(reading); !reason.empty()) return reason;
    }
    return {};
  };
  std::set<FileId> done;
  std::set<std::string> doneNames;
  for (const ProcessedFile& file : files) {
    if (file.name.empty()) continue;
    if (file.identityKnown ? !done.insert(IdOf(file.identity)).second : !doneNames.insert(file.name).second) continue;
    if (file.name.size() > 255) {
      keep(file.name, "its name is too long to delete");
      continue;
    }
    const JudgedFile held(file.name);
    // Another program removed it: nothing is lost, and nothing is left to delete.
    if (held.Error() == ENOENT) continue;
    if (held.Error() != 0) {
      keep(file.name, strerror(held.Error()));
      continue;
    }
    const struct stat& now = held.State();
    // Only the regular file read goes: a link, device, FIFO or socket stays, whatever it leads to.
    std::string reason = S_ISLNK(now.st_mode)    ? "it is a link, not the file read"
                         : !S_ISREG(now.st_mode) ? "it is not a regular file"
                         : held.HeldByAnother()  ? "another process is using it"
                                                 : firstReason(file, [&](const ProcessedFile& r) { return judge(r, held); });
    // The read-back took a while: what gave the proof (the container, the outputs) is looked at
    // once more at the very moment the file would go, with the file under its private name.
    auto lastLook = [this, &file, &firstReason] {
      return firstReason(file, [this](const ProcessedFile& r) { return ProofGone(r); });
    };
    if (reason.empty() && held.Remove(reason, lastLook) != JudgedFile::Removal::kKept) continue;
    keep(file.name, reason.c_str());
  }
  return result;
}
