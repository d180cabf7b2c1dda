// A data file that torqinit writes. Its folder is walked once by the name gate's rules and held;
// the bytes go to a new temporary file of a random name there, which replaces the old file
// only once every byte was written, flushed and counted: a failed write leaves the old file as
// it was. Failures print the tool's console lines with the system's error text (and the rule's
// words when a rule of the gate refused the name).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "support/platform/file_io.h"

class DataFileOutput {
 public:
  // Creates the temporary file; a failure prints "Openfehler %s ERROR: %d\n" with the system
  // error and its text. A null name (none was set up) creates nothing, and the line names
  // `fallbackName`.
  DataFileOutput(const char* name, const char* fallbackName);
  // Removes the temporary file when Commit did not take it.
  ~DataFileOutput();
  DataFileOutput(const DataFileOutput&) = delete;
  DataFileOutput& operator=(const DataFileOutput&) = delete;

  bool Opened() const { return handle_ != torq::platform::kInvalidFile; }
  // Writes all bytes; false (and nothing more is written) once a write has failed.
  bool Write(const void* data, std::size_t length);
  // Marks the file as failed for a reason of the writer's own (a system error number).
  void Fail(int error) { if (error_ == 0) error_ = error; }
  // Flushes and closes the temporary file, checks that it holds every byte written and puts
  // it in the place of the file. False, after printing "Schreibfehler %s ERROR: %d\n" with
  // the first error and its text, when any step failed; the old file is then untouched.
  bool Commit();
  // The bytes written so far.
  std::size_t Written() const { return written_; }

 private:
  bool Close();

  const char* name_;
  int folder_ = -1;        // the folder the name was walked to (a path descriptor)
  std::string leaf_;       // the file's last part in it
  std::string temporary_;  // the temporary's last part there, while it exists
  dev_t temporaryDevice_ = 0;  // the temporary made, by device and inode: only it is removed
  ino_t temporaryInode_ = 0;
  torq::platform::FileHandle handle_ = torq::platform::kInvalidFile;
  std::size_t written_ = 0;
  int error_ = 0;
};
