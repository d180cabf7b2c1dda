// Places, not names: a file is reached by one walk of the name gate, which hands out the folder
// it reached (a descriptor held) and the last part there. Every later step on that file (create,
// lock, look, put in place, remove) acts with *at calls on that folder, so what was judged is
// what is acted on however the tree above it changes. The name as the user would find it serves
// messages only.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "support/files/file_identity.h"

namespace torq {

// A folder descriptor (O_PATH), closed with the last place that holds it.
class HeldFolder {
 public:
  explicit HeldFolder(int fd) : fd_(fd) {}
  ~HeldFolder();
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Where a file stands: the folder the gate walked to and the last part in it.
class Place {
 public:
  Place() = default;
  Place(std::shared_ptr<const HeldFolder> folder, std::string leaf, std::string shown)
      : folder_(std::move(folder)), leaf_(std::move(leaf)), shown_(std::move(shown)) {}
  bool Held() const { return folder_ != nullptr; }
  int Folder() const { return folder_ ? folder_->Get() : -1; }
  const std::string& Leaf() const { return leaf_; }
  // The name as the user would find it, for messages.
  const std::string& Shown() const { return shown_; }
  // Another file in the same folder.
  Place Beside(std::string leaf) const { return Place(folder_, std::move(leaf), shown_); }
  // The state of the entry itself (no link followed): 0 or an errno value.
  int Look(struct stat& info) const;
  // The file standing there now; none when nothing is.
  std::optional<FileId> Id() const;
  // Removes the entry itself (a link, not what it leads to): 0 or an errno value.
  int Remove() const;
  // Opens the entry itself for reading, never through a link and never waiting on a FIFO: a
  // descriptor, or -1 with errno set.
  int OpenReading() const;
  void SetShown(std::string shown) { shown_ = std::move(shown); }
  void Reset() { *this = Place(); }

 private:
  std::shared_ptr<const HeldFolder> folder_;
  std::string leaf_, shown_;
};

// Opens `name` as GateOpen does; a file read is opened from the folder its name's folder part was
// walked to once in this run, so a run over many files of one folder walks it once.
int PlaceOpen(const char* name, int flags, mode_t mode = 0);

// The name of the file `name` leads to, as the gate walks it: the folder reached, by the name the
// system knows it under, joined with the last part. Where a ".." follows a link this differs from
// the text shortened. Empty when the folder cannot be named so (no process file system, or it
// was removed or moved since).
std::string ReachedName(const std::string& name);

// Has the platform layer's opens by name take PlaceOpen (InstallNameGate and more).
void InstallPlaces();

// A spelling of `place` that the system resolves through the folder held ("/proc/self/fd/N/leaf"),
// for an open that must go by name (a device or FIFO written as it is); a place in the process
// file system (/dev/stdout) keeps the name shown. Never shown to users.
std::string PlaceSpelling(const Place& place);

// Walks `name` once by the gate's rules to its place, the last part not followed. Folders already
// walked in this run are taken from the descriptors held for them. 0 or an errno value (EACCES
// when a rule refuses a link on the way).
int PlaceOf(const std::string& name, Place& out);
// The same; unless `checked`, a folder held is taken without looking whether it was removed since
// (the caller learns it from its own call's ENOENT).
int PlaceOf(const std::string& name, Place& out, bool checked);

// What a name written stands for, besides 0 (a file replaced whole through a temporary) and an
// errno value (EACCES when a sticky folder's rules refuse a link on the way or the entry at its
// end, of any kind, or what a plain open for writing would refuse of an existing regular file:
// EACCES, EROFS, ETXTBSY).
inline constexpr int kGateWrittenInPlace = -1;  // a device, a FIFO, a folder, /dev/stdout
inline constexpr int kGateWrittenOver = -2;     // a regular file the caller may write, not replace

// The place a run writes for `name`: links at the last part followed link by link by the gate's
// rules (also to a file that does not exist yet), so the place is that of the file actually
// written or replaced; 0, kGateWrittenInPlace, kGateWrittenOver or an errno value.
// `found`, when given, gets the state of the file there (all zero when nothing is there).
int WrittenPlace(const std::string& name, Place& out, struct stat* found = nullptr);

// The state of the file `name` leads to now (its folder walked by the gate's rules, a link at its
// last part followed): 0 or an errno value.
int LookNamed(const std::string& name, struct stat& info);

// The file `name` leads to now (its folder walked by the gate's rules, a link at its last part
// followed); none when nothing is there.
std::optional<FileId> IdOfNamed(const std::string& name);

// The state of the file at `place`, a link there followed: 0 or an errno value.
int LookFollowing(const Place& place, struct stat& info);

// Holds in `files` the file `name` leads to now, as IdOfNamed finds it; false when nothing is there.
bool HoldNamed(HeldFiles& files, const std::string& name);

// Why an existing regular file at `place` cannot be replaced by rename (its folder not writable:
// EACCES; another user's file in a sticky folder: EPERM), or 0.
int ReplaceRefusedAt(const Place& place);

// Notes that the output name `name` is made of the output folder (its first `baseLength`
// characters) and a part taken from a container's member, to be walked beneath that folder.
void ConfineOutputPlace(const std::string& name, std::size_t baseLength);

// The place of the output `name`, as WrittenPlace judges it; a name noted by ConfineOutputPlace
// has its stored part walked beneath the output folder (its folders made there as needed) and is
// shown as the output folder joined with that part. Errors as GateOutputName gives them.
int OutputPlace(const std::string& name, Place& out, struct stat* found = nullptr);

}  // namespace torq
