#include "torqup/processed_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <span>

#include "fio/name_expansion.h"
#include "support/build_stamp.h"
#include "support/message_output.h"
#include "torqup/shown_names.h"
#include "torqup/temporary_files.h"

TORQ_BUILD_STAMP("TorqProcessed")

namespace {

bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Why a processed file must stay, or null when it may be deleted.
const char* KeepReason(const ProcessedFile& file, const std::vector<ContainerUse>& containers) {
  if (file.container >= 0 && static_cast<std::size_t>(file.container) < containers.size()) {
    const ContainerUse& use = containers[static_cast<std::size_t>(file.container)];
    if (use.recordsCut) return "records of its members were cut to fit the output";
    if (use.restored < use.members) return "not every member of it was restored";
    if (use.outputReplaced) return "an output that held its members was replaced later in the run";
  }
  // Not a regular file (a FIFO): nothing to compare; its name is all there is.
  if (!file.identityKnown) return nullptr;
  // The name must still lead to the file read, as it was read (links followed, as the read
  // followed them).
  struct stat now {};
  if (stat(file.name.c_str(), &now) != 0) return "it is no longer there (another program removed or moved it)";
  if (now.st_dev != file.identity.st_dev || now.st_ino != file.identity.st_ino) {
    return "its name leads to another file than the one read";
  }
  if (file.changedWhileRead || !SameState(now, file.identity)) return "it changed after it was read";
  return nullptr;
}

void TakeState(ProcessedFile& file, int fd) {
  if (fd > 2 && fstat(fd, &file.identity) == 0 && S_ISREG(file.identity.st_mode)) file.identityKnown = true;
}

// Devices are never opened only to be looked at.
bool IsRegular(const std::string& name) {
  struct stat info {};
  return stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The lock on a regular file a name leads to (links followed, as the reading followed them),
// for the life of the object; none on anything else or a file that cannot be opened.
class HeldLock {
 public:
  explicit HeldLock(const std::string& name)
      : fd_(IsRegular(name) ? open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY) : -1) {
    struct stat info {};
    if (fd_ >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) LockWaiting(fd_, name);
  }
  ~HeldLock() {
    if (fd_ >= 0) close(fd_);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

}  // namespace

void ProcessedFiles::AddInput(const std::string& name, int fd) {
  ProcessedFile file;
  file.name = name;
  TakeState(file, fd);
  if (file.identityKnown) {
    // Read to its end, a file stands where the reading stopped; more bytes came in since.
    const off_t position = lseek(fd, 0, SEEK_CUR);
    file.changedWhileRead = position >= 0 && position != file.identity.st_size;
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

void ProcessedFiles::ContainerRead(int container, const std::string& name, const struct stat* read,
                                   std::int32_t members) {
  if (container < 0 || static_cast<std::size_t>(container) >= containers.size()) return;
  containers[static_cast<std::size_t>(container)].members = members;
  ProcessedFile file;
  file.name = name;
  file.container = container;
  if (read != nullptr && S_ISREG(read->st_mode)) {
    file.identity = *read;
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
  auto reasonFor = [this](const ProcessedFile& file) -> const char* {
    if (!file.identityKnown) return KeepReason(file, containers);
    for (const ProcessedFile& reading : files) {
      if (!reading.identityKnown || IdOf(reading.identity) != IdOf(file.identity)) continue;
      if (const char* reason = KeepReason(reading, containers)) return reason;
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
    // Another run that adds or appends to the file (or replaces it) finishes first: the file
    // is judged, and deleted, as that run leaves it.
    const HeldLock held(file.name);
    const char* reason = reasonFor(file);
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
      keep(file.name, error != 0 ? strerror(error) : "it could not be deleted");
    }
  }
  return result;
}
