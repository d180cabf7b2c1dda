// What a run read, for the deletes at its end (indelete on compress, delete on decompress): a
// file is deleted only when the run no longer needs it, no other process holds it, its name
// itself (no link followed) is the regular file the run read, unchanged since it was opened, and
// every place its data went is a regular file this run wrote that still holds it: in place under
// the name it was written under, unchanged since. An input goes, last, only when its member read
// back from that container gives its bytes exactly (comesBack). Files are known by device and
// inode, never by spelling.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/files/file_identity.h"
#include "support/files/place.h"

// A container read on decompress: how many members it has and how many were restored whole,
// and whether an output holding one of them was replaced later in the run.
struct ContainerUse {
  std::int32_t members = 0;
  std::int32_t restored = 0;
  bool recordsCut = false;
  std::int32_t asStored = 0;   // members restored byte for byte as they are stored (as torqout=[] writes them)
  std::string notAsStored;     // why the first member that was not is not
  bool outputReplaced = false;
  std::string changedOutput;   // an output holding its members that another program changed meanwhile
  bool toStream = false;       // a member went to no file of this run (standard output, a pipe, a device)
  bool opened = false;    // known since its open
  bool listOnly = false;  // its headers were listed (show=attributes), nothing restored
  bool read = false;      // read to its end
  std::string notGivenBack;  // why a restore does not give back all it holds (empty: it does)
};

// An input compressed, or a container opened by name.
struct ProcessedFile {
  std::string name;
  int container = -1;             // decompress: its entry in the run's container uses
  bool identityKnown = false;     // the file's state as it was opened is known
  bool changedWhileRead = false;  // compress: the input was not read to the end it had when closed
  std::int64_t readPast = -1;     // compress: the bytes read, where its size says less (/proc, sysfs)
  bool notStored = false;         // compress: the run failed before the input was stored whole
  struct stat identity {};        // as it was opened, before anything of it was read
  const char* inexact = nullptr;  // compress: why its container does not hold it byte for byte
  std::optional<FileId> wentInto; // compress: the container file it went into; none: a stream
  std::int32_t member = 0;        // compress: its member's number in that container (1: the first)
  std::string changedBy;          // compress: how an option changes its bytes on the way in (a clause), if it does
};

// A file this run wrote whole and put in place (a container, a restored output).
struct WrittenFile {
  torq::Place place;     // the place it was put in, its links followed
  struct stat state {};  // as the run left it, after its last write or commit
};

struct ProcessedFiles {
  std::vector<ProcessedFile> files;
  std::vector<ContainerUse> containers;
  // Output files (as they are in place) and the containers whose members each now holds.
  std::map<FileId, std::vector<int>> outputHolds;
  // The files this run wrote and put in place, as it left them.
  std::map<FileId, WrittenFile> written;
  HeldFiles writtenHeld;
  // compress: why `input` does not come back byte for byte from its member, read back from the
  // container it went into (`container`) and compared with the input read through `fd`; empty
  // when it does. Set by a run that deletes its inputs: without it no input goes.
  std::function<std::string(const ProcessedFile& input, const WrittenFile& container, int fd)> comesBack;

  // An input about to be closed, read through `fd` (0: standard input, -1: none, as through a
  // user I/O exit); `opened` is its state as it was opened by name (null: not opened by name).
  // `container` is the file it went into (none: standard output, a device, a user I/O exit);
  // `inexact` says why the container does not hold it byte for byte (null: it does); `member`
  // is its member's number there, `changedBy` how an option changes its bytes on the way in;
  // `stored`: it was stored whole (else the run failed on it, and it is only named as kept).
  void AddInput(const std::string& name, int fd, const struct stat* opened, const std::optional<FileId>& container,
                const char* inexact, std::int32_t member = 0, std::string changedBy = {}, bool stored = true);
  // The regular file `fd` stands for was written whole by this run and is in place as `name`,
  // as the run leaves it.
  void FileWritten(const torq::Place& place, int fd);
  // The same with the file's state just taken through `fd`.
  void FileWritten(const torq::Place& place, int fd, const struct stat& state);
  // The same, the descriptor `fd` (through which no lock is held) taken over to hold the file.
  void FileWrittenTaking(const torq::Place& place, int fd, const struct stat& state);
  // An output this run wrote is written again (appended to), found as `now`: when another
  // program changed it since, the members it held are no longer known to be there.
  void OutputReopened(const struct stat& now);
  // A container begins to be read; returns its entry.
  int BeginContainer();
  // `container` was opened as `name`, read through `fd`, with the state `opened` (as for
  // AddInput); `listOnly`: only its headers are listed.
  void ContainerOpened(int container, const std::string& name, int fd, const struct stat* opened, bool listOnly);
  // The output file `file` is replaced: what it held before is gone.
  void OutputReplaced(const FileId& file);
  // A member of `container` was restored whole into output file `file` (none: not a file, such
  // as standard output, a pipe or a device); `notAsStored` says how its bytes were changed on
  // the way (empty: written exactly as stored).
  void MemberRestored(int container, const std::optional<FileId>& file, const std::string& notAsStored);
  // Records of a member of `container` were cut to fit the output: it was not restored whole.
  void RecordsCut(int container);
  // The container was read to its end with `members` members; `read` is the state of the file
  // read, taken through its descriptor before it was closed (null: none), for a container not
  // known since its open.
  // `notGivenBack` says why a restore does not give back all it holds (bytes other than zeros
  // behind its last member, a member without its header; empty: it does).
  void ContainerRead(int container, const std::string& name, const struct stat* read, std::int32_t members,
                     std::string notGivenBack = {});
  // Deletes every processed file that may go, each file once, never waiting for a lock; names
  // each one kept and why. A file already gone counts as deleted. Only the file judged is
  // removed: its name is moved to a private one first, and anything else found there goes back.
  // 0, or the code of the first file not deleted.
  std::int32_t DeleteAll() const;
  // A run that was to delete and ended with an error deletes nothing: names each file kept, with
  // the reason a delete would have found, else the error.
  void NameKept() const;

 private:
  // The file of `container`, to be deleted when the run may: known by `state` (null: unknown).
  void AddContainerFile(int container, const std::string& name, const struct stat* state);
  // Why a file must stay, judged against `now`, the state of its name itself (a regular file);
  // empty when it may be deleted.
  std::string KeepReason(const ProcessedFile& file, const struct stat& now) const;
  // Why the data that went into the written file `id` is not known to be there now (`what`
  // names the file's role), or empty.
  std::string WhereItWentIsGone(const FileId& id, const char* what) const;
  // Why what holds the data of `file` (an input's container, a container's outputs) no longer
  // does as this run left it, or empty.
  std::string ProofGone(const ProcessedFile& file) const;
  // Why the input `file`, read through `fd`, does not come back from its container (comesBack),
  // or empty; empty for a container.
  std::string DoesNotComeBack(const ProcessedFile& file, int fd) const;
};
