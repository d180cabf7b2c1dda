// What a run read, for the deletes at its end (indelete on compress, delete on decompress): a
// file is deleted only when the run no longer needs it, no other process holds it, and its name
// itself (no link followed) is the regular file the run read, unchanged since it was opened.
// Files are known by device and inode, never by spelling.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "torqup/file_identity.h"

// A container read on decompress: how many members it has and how many were restored whole,
// and whether an output holding one of them was replaced later in the run.
struct ContainerUse {
  std::int32_t members = 0;
  std::int32_t restored = 0;
  bool recordsCut = false;
  bool outputReplaced = false;
  bool opened = false;    // known since its open
  bool listOnly = false;  // its headers were listed (show=attributes), nothing restored
  bool read = false;      // read to its end
};

// An input compressed, or a container opened by name.
struct ProcessedFile {
  std::string name;
  int container = -1;             // decompress: its entry in the run's container uses
  bool identityKnown = false;     // the file's state as it was opened is known
  bool changedWhileRead = false;  // compress: the input was not read to the end it had when closed
  struct stat identity {};        // as it was opened, before anything of it was read
};

struct ProcessedFiles {
  std::vector<ProcessedFile> files;
  std::vector<ContainerUse> containers;
  // Output files (as they are in place) and the containers whose members each now holds.
  std::map<FileId, std::vector<int>> outputHolds;

  // An input about to be closed, read through `fd` (0: standard input, -1: none, as through a
  // user I/O exit); `opened` is its state as it was opened by name (null: not opened by name).
  void AddInput(const std::string& name, int fd, const struct stat* opened);
  // A container begins to be read; returns its entry.
  int BeginContainer();
  // `container` was opened as `name`, read through `fd`, with the state `opened` (as for
  // AddInput); `listOnly`: only its headers are listed.
  void ContainerOpened(int container, const std::string& name, int fd, const struct stat* opened, bool listOnly);
  // The output file `file` is replaced: what it held before is gone.
  void OutputReplaced(const FileId& file);
  // A member of `container` was restored whole into output file `file` (none: not a file that
  // can be replaced, such as standard output or a device).
  void MemberRestored(int container, const std::optional<FileId>& file);
  // Records of a member of `container` were cut to fit the output: it was not restored whole.
  void RecordsCut(int container);
  // The container was read to its end with `members` members; `read` is the state of the file
  // read, taken through its descriptor before it was closed (null: none), for a container not
  // known since its open.
  void ContainerRead(int container, const std::string& name, const struct stat* read, std::int32_t members);
  // Deletes every processed file that may go, each file once, never waiting for a lock; names
  // each one kept and why. A file already gone counts as deleted. 0, or the code of the first
  // file not deleted.
  std::int32_t DeleteAll() const;

 private:
  // The file of `container`, to be deleted when the run may: known by `state` (null: unknown).
  void AddContainerFile(int container, const std::string& name, const struct stat* state);
};
