// Files a run must not write over besides its inputs and containers: the parameter files,
// password file and code table it read, and, on restore, what it already wrote for a member.
// Files are known by device and inode (any spelling of a name leads to them), and held by a path
// descriptor so that one removed meanwhile lends its inode number to no other file.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "support/files/file_identity.h"
#include "support/files/place.h"

// Holds the file the descriptor `fd` reads, as a parameter, password or code-table file of the
// run in progress (none: nothing is recorded).
void HoldRunFile(int fd);
// The same for the file `name` leads to now, for a file read by name and closed.
void HoldRunFileNamed(const std::string& name);
// Whether `name` leads to a parameter, password or code-table file of the run in progress;
// when it does, the name is given with the reason (the caller reports the code).
bool RefusedAsRunFile(const std::string& name);
// The same for the file at `place`.
bool RefusedAsRunFile(const torq::Place& place);
// The same for the file `file` found at `place`.
bool RefusedAsRunFile(const torq::Place& place, const FileId& file);

// An output file a restore wrote: the container and member it began with.
struct MemberOutput {
  int container = -1;         // the container's entry among those the run read
  std::string containerName;  // as given, for messages
  std::int32_t member = 0;    // the member's number in its container
  std::string storedName;     // the name stored with that member
};

// The output files a restore wrote, each as it is in place.
class MemberOutputs {
 public:
  // The file at `place`, which is `file`, holds `written`. An earlier entry stays. The file is
  // known by number: the run holds it already (see ProcessedFiles::written).
  void Wrote(const FileId& file, MemberOutput written);
  // What the run wrote into the file at `place` now; null when it wrote nothing there.
  const MemberOutput* At(const torq::Place& place) const;
  const MemberOutput* At(const FileId& file) const;

 private:
  std::map<FileId, MemberOutput> files_;
};
