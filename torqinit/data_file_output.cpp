/*
 * Writes a data file through a torq::WholeFile: the constructor begins the temporary and keeps its
 * descriptor, Write appends through it while counting bytes, and Commit checks and closes it
 * before the WholeFile puts it in place. Any failure prints its console lines.
 */
#include "torqinit/data_file_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/files/name_gate.h"
#include "support/paths.h"
#include "support/shown_names.h"

namespace {

void PrintFailure(const char* what, const char* name, int error) {
  std::printf("%s %s ERROR: %d\n", what, name ? name : "", error);
  std::printf("%s\n", std::strerror(error));
  // A rule of the name gate says in words why it refused the name.
  if (const char* reason = torq::TakeGateRefusalReason(); reason != nullptr && error == EACCES) {
    std::printf("*ERROR* %s: %s\n", ShownName(name ? name : "").c_str(), reason);
  }
}

}  // namespace

DataFileOutput::DataFileOutput(const char* name, const char* fallbackName)
    : name_(name ? name : fallbackName) {
  // ENOENT stays for a null name, so the open failure is printed under fallbackName.
  int error = ENOENT;
  if (name) {
    torq::TakeGateRefusalReason();
    int fd = -1;
    error = file_.Begin(name, false, 0666, fd);
    if (error == 0) handle_ = fd;
  }
  if (error != 0) PrintFailure("Openfehler", name_, error);
}

DataFileOutput::~DataFileOutput() {
  if (Opened()) torq::platform::FileClose(handle_);
}

bool DataFileOutput::Write(const void* data, std::size_t length) {
  if (!Opened() || error_ != 0) return false;
  std::size_t written = 0;
  // Bytes from a partial write still count; a set error_ stops every later Write.
  error_ = torq::platform::FileWrite(handle_, data, length, written);
  written_ += written;
  return error_ == 0;
}

bool DataFileOutput::Close() {
  if (error_ == 0) error_ = torq::platform::FileFlush(handle_);
  std::uint64_t size = 0;
  // A failed size query with errno zero becomes EIO.
  if (error_ == 0 && !TorqGetFileSize(handle_, &size)) error_ = errno ? errno : EIO;
  if (error_ == 0 && size != written_) error_ = EIO;
  const int closeError = torq::platform::FileClose(handle_);
  handle_ = torq::platform::kInvalidFile;
  // The close runs in any case, but its error counts only when no earlier step failed.
  if (error_ == 0) error_ = closeError;
  return error_ == 0;
}

bool DataFileOutput::Commit() {
  if (!Opened()) return false;
  // Put in place within the folder held: the name is not walked again.
  if (Close()) error_ = file_.Commit();
  if (error_ == 0) return true;
  PrintFailure("Schreibfehler", name_, error_);
  return false;
}
