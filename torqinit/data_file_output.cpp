#include "torqinit/data_file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/files/name_gate.h"
#include "support/paths.h"

namespace {

void PrintFailure(const char* what, const char* name, int error) {
  std::printf("%s %s ERROR: %d\n", what, name ? name : "", error);
  std::printf("%s\n", std::strerror(error));
  // A rule of the name gate says in words why it refused the name.
  if (const char* reason = torq::TakeGateRefusalReason(); reason != nullptr && error == EACCES) {
    std::printf("%s\n", reason);
  }
}

// 0 when `leaf` in the folder is free or a regular file (a link followed); else what stands
// there: EISDIR for a directory, ESPIPE for a FIFO or socket, ENODEV for a device.
int HoldsNoSpecialFile(int folder, const std::string& leaf) {
  struct stat st {};
  if (fstatat(folder, leaf.c_str(), &st, 0) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISREG(st.st_mode)) return 0;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return ENODEV;
  return ESPIPE;
}

}  // namespace

DataFileOutput::DataFileOutput(const char* name, const char* fallbackName)
    : name_(name ? name : fallbackName) {
  int error = ENOENT;
  if (name) {
    // The folder is walked once, by the name gate's rules; every later step acts in the folder
    // held. The temporary is new and exclusive there, under a name no other user can foresee,
    // so no entry planted beforehand (a link, a FIFO) is ever written through.
    torq::TakeGateRefusalReason();
    folder_ = torq::GateFolderOf(name, leaf_);
    error = folder_ < 0 ? errno : HoldsNoSpecialFile(folder_, leaf_);
    for (int attempt = 0; error == 0 && handle_ == torq::platform::kInvalidFile; ++attempt) {
      const std::string temporary = torq::RandomLeaf((leaf_ + ".").c_str(), ".new");
      if (temporary.empty()) {
        error = errno != 0 ? errno : EIO;
        break;
      }
      int fd = openat(folder_, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd < 0) {
        error = errno;
        if (error == EEXIST && attempt < 100) error = 0;
        continue;
      }
      temporary_ = temporary;
      if (struct stat made {}; fstat(fd, &made) == 0) {
        temporaryDevice_ = made.st_dev;
        temporaryInode_ = made.st_ino;
      }
      if (fd <= 2) {
        // A process started without its standard streams: the file never takes their place.
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        error = moved < 0 ? errno : 0;
        close(fd);
        fd = moved;
      }
      if (fd >= 0) handle_ = fd;
    }
  }
  if (error != 0) PrintFailure("Openfehler", name_, error);
}

DataFileOutput::~DataFileOutput() {
  if (Opened()) torq::platform::FileClose(handle_);
  // Only the temporary this object made goes, never an entry that took its name since.
  struct stat now {};
  if (!temporary_.empty() && fstatat(folder_, temporary_.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      now.st_dev == temporaryDevice_ && now.st_ino == temporaryInode_) {
    unlinkat(folder_, temporary_.c_str(), 0);
  }
  if (folder_ >= 0) close(folder_);
}

bool DataFileOutput::Write(const void* data, std::size_t length) {
  if (!Opened() || error_ != 0) return false;
  std::size_t written = 0;
  error_ = torq::platform::FileWrite(handle_, data, length, written);
  written_ += written;
  return error_ == 0;
}

bool DataFileOutput::Close() {
  if (error_ == 0) error_ = torq::platform::FileFlush(handle_);
  std::uint64_t size = 0;
  if (error_ == 0 && !TorqGetFileSize(handle_, &size)) error_ = errno ? errno : EIO;
  if (error_ == 0 && size != written_) error_ = EIO;
  const int closeError = torq::platform::FileClose(handle_);
  handle_ = torq::platform::kInvalidFile;
  if (error_ == 0) error_ = closeError;
  return error_ == 0;
}

bool DataFileOutput::Commit() {
  if (!Opened()) return false;
  // Put in place within the folder held: the name is not walked again.
  if (Close() && renameat(folder_, temporary_.c_str(), folder_, leaf_.c_str()) != 0) error_ = errno;
  if (error_ == 0) {
    temporary_.clear();
    return true;
  }
  PrintFailure("Schreibfehler", name_, error_);
  return false;
}
