// Working values of one run that the steps share beyond the run context: what the run has
// processed (for the deletes at its end), and the state of the output file being restored.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/files/file_identity.h"
#include "torqup/processed_files.h"
#include "torqup/run_files.h"
#include "torqup/run_context.h"
#include "support/files/place.h"
#include "support/files/temporary_files.h"

struct RunState {
  ProcessedFiles processed;                    // inputs compressed, containers read: for the deletes
  int currentContainer = -1;                   // decompress: the container being read, in `processed`
  std::optional<FileId> outputFile;            // the output file being restored, as it will be in place;
                                               // none: written in place (standard output, a device)
  HeldFiles containerFiles;                    // decompress: every container of the run, for outputs
  HeldFiles ownFiles;                          // the parameter, password and code-table files read
  MemberOutputs memberOutputs;                 // decompress: the files written for members so far
  mode_t containerPermissions = 0666;          // decompress: the container's permission bits (0666 for
                                               // standard input): no new output grants more
  std::string targetName;                      // the output file being restored, as the user named it
  torq::Place outputPlace;                     // the output file's place (links followed); not held: not
                                               // a file (written as it comes)
  std::string walkedName;                      // the output name walked ahead of its open, with its place
  torq::Place walkedPlace;                     // and what it is for a write (see torq::OutputPlace)
  int walkedKind = 0;
  std::optional<FileId> walkedFile;            // the file found there as it was walked (none: nothing)
  std::optional<FileId> placedFile;            // the output file last put in place whole, at outputPlace
  std::map<FileId, mode_t> keptModes;          // decompress: outputs put in place of a file that stood
                                               // there before the run, with the mode they kept of it
  std::string madeFolder;                      // the folder last made for an output (members of one folder
                                               // follow each other): it is there
  TemporaryFile output;                        // where it is written until complete; inactive: in place
  FileLock appendLock;                         // appending in place: the target, locked
  std::string appendedName;                    // appending in place: the file appended to, as shown; the
                                               // lock holds its place
  std::int64_t keptLength = -1;                // appending in place: the target's length before; -1 none
  bool targetCreated = false;                  // appending in place: the open created the target
  bool outputFailed = false;                   // a member of the open output was not restored whole
  bool outputNamed = false;                    // a failure of the open output has named it
  bool firstRecordRead = false;                // the member's method was taken from its first record
  std::vector<std::uint8_t> translated;        // a translated copy of a restored record
  std::int32_t refusedNames = 0;               // members passed over for an unusable stored name
  TemporaryFile container;                     // the container being written, until closed whole
  bool containerRefused = false;               // compress: the container would replace an input of
                                               // the run: it is not put in place
  std::int32_t membersBefore = 0;              // compress: the members the container held before (add)
  const char* inputInexact = nullptr;          // compress: why the container does not hold the input
                                               // being read byte for byte (null: it does)
};

// The state of the run in progress, or null outside a run.
RunState* CurrentRunState();
// Installs the state for the duration of a run (null ends it).
void SetCurrentRunState(RunState* state);

// Releases a record handle whose open did not finish (no container open flag).
void ReleaseHalfOpenContainer(RunContext& ctx);
