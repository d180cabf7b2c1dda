#include "torqup/processed_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <span>

#include "fio/name_expansion.h"
#include "support/build_stamp.h"
#include "support/message_output.h"
#include "support/name_gate.h"
#include "torqup/shown_names.h"

TORQ_BUILD_STAMP("TorqProcessed")

namespace {

bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Why a processed file must stay, judged against `now`, the state of its name itself (a
// regular file), or null when it may be deleted.
const char* KeepReason(const ProcessedFile& file, const std::vector<ContainerUse>& containers, const struct stat& now) {
  if (file.container >= 0 && static_cast<std::size_t>(file.container) < containers.size()) {
    const ContainerUse& use = containers[static_cast<std::size_t>(file.container)];
    if (use.listOnly) return "it was listed, not restored";
    if (!use.read) return "it was not read to its end";
    if (use.recordsCut) return "records of its members were cut to fit the output";
    if (use.restored < use.members) return "not every member of it was restored";
    if (use.outputReplaced) return "an output that held its members was replaced later in the run";
  }
  // Read by a user I/O exit: what was read is not known to be this file.
  if (!file.identityKnown) return "it was not read from a file";
  if (now.st_dev != file.identity.st_dev || now.st_ino != file.identity.st_ino) {
    return "its name leads to another file than the one read";
  }
  // Against its state at the open: a change made while it was read is seen too, and the change
  // time shows a change whose modification time was put back.
  if (file.changedWhileRead || !SameState(now, file.identity)) return "it changed after it was read";
  return nullptr;
}

// The file a name itself stands for, held under a lock taken without waiting: a file another
// process holds (an add or append reading its input) is not judged, so a delete never waits.
// Only a regular file is opened (a device or FIFO could block or act on the open), and never
// through a link.
class HeldFile {
 public:
  explicit HeldFile(const std::string& name) {
    if (lstat(name.c_str(), &state_) != 0) {
      error_ = errno;
      return;
    }
    if (!S_ISREG(state_.st_mode)) return;
    fd_ = torq::GateOpen(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
      // Not readable now (its mode changed, which its change time shows) or no longer a
      // regular file: judged by what its name is now.
      if (lstat(name.c_str(), &state_) != 0) error_ = errno;
      return;
    }
    struct stat opened {};
    if (fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      state_ = opened;
      return;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      held_ = errno == EWOULDBLOCK;
      return;
    }
    // The state under the lock, of the file opened: what is judged and deleted.
    state_ = opened;
  }
  ~HeldFile() {
    if (fd_ >= 0) close(fd_);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  int Error() const { return error_; }
  const struct stat& State() const { return state_; }
  bool HeldByAnother() const { return held_; }

 private:
  struct stat state_ {};
  int fd_ = -1;
  int error_ = 0;
  bool held_ = false;
};

}  // namespace

void ProcessedFiles::AddInput(const std::string& name, int fd, const struct stat* opened) {
  // Standard input has no name of its own to delete ("STDIN$" is only how it is shown).
  if (opened == nullptr && fd == 0) return;
  ProcessedFile file;
  file.name = name;
  if (opened != nullptr) {
    file.identity = *opened;
    file.identityKnown = true;
    // Read to its end, a file stands where the reading stopped; more bytes came in since.
    struct stat now {};
    const off_t position = lseek(fd, 0, SEEK_CUR);
    file.changedWhileRead = S_ISREG(opened->st_mode) && position >= 0 && fstat(fd, &now) == 0 && position != now.st_size;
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

void ProcessedFiles::MemberRestored(int container, const std::optional<FileId>& file) {
  if (container < 0 || static_cast<std::size_t>(container) >= containers.size()) return;
  containers[static_cast<std::size_t>(container)].restored += 1;
  if (file) outputHolds[*file].push_back(container);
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
                                   std::int32_t members) {
  if (container < 0 || static_cast<std::size_t>(container) >= containers.size()) return;
  ContainerUse& use = containers[static_cast<std::size_t>(container)];
  use.members = members;
  use.read = true;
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

std::int32_t ProcessedFiles::DeleteAll() const {
  std::int32_t result = 0;
  auto keep = [&result](const std::string& name, const char* reason) {
    // The end of the run reports the code with its text ("File was not deleted").
    MsgPutF("*ERROR* %s: %s\n", ShownName(name).c_str(), reason);
    if (result == 0) result = kFioEraseFailed;
  };
  // A file read more than once (named twice, or under two names) goes only when every reading
  // lets it go, and is deleted, or named as kept, once.
  auto reasonFor = [this](const ProcessedFile& file, const struct stat& now) -> const char* {
    if (!file.identityKnown) return KeepReason(file, containers, now);
    for (const ProcessedFile& reading : files) {
      if (!reading.identityKnown || IdOf(reading.identity) != IdOf(file.identity)) continue;
      if (const char* reason = KeepReason(reading, containers, now)) return reason;
    }
    return nullptr;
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
    const HeldFile held(file.name);
    // Another program removed it: nothing is lost, and nothing is left to delete.
    if (held.Error() == ENOENT) continue;
    if (held.Error() != 0) {
      keep(file.name, strerror(held.Error()));
      continue;
    }
    const struct stat& now = held.State();
    // Only the regular file read goes: a link, device, FIFO or socket stays, whatever it leads to.
    const char* reason = S_ISLNK(now.st_mode)    ? "it is a link, not the file read"
                         : !S_ISREG(now.st_mode) ? "it is not a regular file"
                         : held.HeldByAnother()  ? "another process is using it"
                                                 : reasonFor(file, now);
    if (reason != nullptr) {
      keep(file.name, reason);
      continue;
    }
    std::vector<std::uint8_t> list;
    list.push_back(static_cast<std::uint8_t>(file.name.size()));
    list.insert(list.end(), file.name.begin(), file.name.end());
    list.push_back(0);
    list.push_back(0);
    errno = 0;
    std::int32_t rc = 0;
    fioera(nullptr, rc, 0, std::span<const std::uint8_t>(list));
    if (rc != 0) {
      const int error = errno;
      if (error == ENOENT) continue;  // gone meanwhile: as above
      keep(file.name, error != 0 ? strerror(error) : "it could not be deleted");
    }
  }
  return result;
}
