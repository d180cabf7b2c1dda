// The one gate every name a run opens passes through, whoever gave it (typed, matched by a
// wildcard, read from a parameter file or taken from a container), for reading or writing.
// It walks the name part by part on descriptors and opens the last part from the folder it
// reached, applying the rules of the places it passes:
// - In a sticky, world-writable folder (such as /tmp), where any user may make entries, a link
//   is followed only when it belongs to the caller or to the folder's owner: another user's
//   link there steers neither a read nor a write. The kernel applies this to a plain open only
//   where protected_symlinks asks for it; the gate holds whatever that setting is.
// - What is written there (opened for writing, appended to, created) is an entry of the caller
//   or of the folder's owner, and no regular file with more than one link: another user may
//   have linked any file of the caller's there, and the write would reach that file.
// - The part of a name that comes from a container's member stays beneath the output folder:
//   no link on its way, the last one included, and no ".." leads out of it.
// - A name written is a file replaced whole through a temporary, or something written in
//   place, or something the run must not write at all (WrittenPlace in place.h).
// The other layers take the opened descriptor (or an answer) from here.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace torq {

// Opens `name` as open(2) would (`flags`, `mode`), through the gate: -1 with errno set when
// the system or a rule refuses it (EACCES for a rule). O_NOFOLLOW keeps its meaning for the
// last part. The platform layer's opens take this road once InstallNameGate() was called.
int GateOpen(const char* name, int flags, mode_t mode = 0);

// Makes the platform layer's opens by name (the record layer's files: inputs, containers,
// outputs, parameter, password and code-table files) go through the gate.
void InstallNameGate();

// Whether a rule of the gate refused a name since the last call, or GateOutputName could not
// walk one (and forgets it): a refused name is passed over where others may follow, unlike a
// file that simply cannot be opened.
bool TakeGateRefusal();

// The rule behind the last refusal of this thread, in words a user can search for ("another
// user's link in a shared (sticky) folder is not followed"), or null when no rule refused a name
// since the last call (and forgets it). Callers print it beside the name and code 13.
const char* TakeGateRefusalReason();

// Notes that the output name `name` (a full path) is made of the output folder, its first
// `baseLength` characters, and a part taken from a container's member.
void ConfineOutputName(const std::string& name, std::size_t baseLength);

// The spelling under which the output `name` is written. For a name noted by
// ConfineOutputName, its stored part is walked beneath the output folder (its folders made
// there as needed) and the answer names the folder reached through a descriptor the gate holds
// until the next output ("/proc/self/fd/N/leaf"), so no later step walks the name again; other
// names come back as they are. 0, EACCES when a link or ".." would lead out of the output
// folder or a sticky folder's rule refuses a link, or the system's error.
int GateOutputName(const std::string& name, std::string& spelled);

// The folder the last part of `name` stands in, walked by the gate's rules (the last part itself
// not followed): a path descriptor the caller closes, the last part in `leaf`. For acting on the
// name itself (a delete) within the folder judged, never by a path walked again. -1 with errno
// set (ENOENT when a folder on the way is not there).
int GateFolderOf(const std::string& name, std::string& leaf);

// The state of the file `name` leads to (a link at its last part followed), every part walked by
// the gate's rules now, nothing taken from an earlier walk: 0 or an errno value.
int GateLook(std::string_view name, struct stat& info);

// Removes the entry `name` (a link itself, not what it leads to) from the folder the gate walked
// to: 0 or an errno value (EISDIR for a folder, as unlink gives).
int GateRemove(std::string_view name);

// Makes the folder `path` and whatever folders on its way are missing, as `mkdir -p` would, but
// by the gate's walk: each part is judged by the rules (a link another user made in a sticky
// folder is refused) before the next is made, each from the folder the walk holds (mkdirat), so
// a refused link leaves nothing made behind it. ".." counts from where a link led. 0, EACCES
// for a rule (its reason kept), or the system's error (ENOTDIR when a part is no folder).
int GateMakeFolders(const std::string& path);

// `prefix`, six random letters and `suffix`: a name no other process can foresee. Empty when the
// system gives no random bytes.
std::string RandomLeaf(const char* prefix, const char* suffix);

// 0 when this process may open the file `fd` stands for (any descriptor, O_PATH will do) for
// writing; else the errno value such an open would give.
int WriteRefusedAt(int fd);

// The folder part of `path` with its closing '/' ("" for a name without one).
std::string FolderOf(const std::string& path);

// Whether an entry of the folder `folderFd` (an open descriptor, O_PATH will do), owned by
// `owner`, is refused: the folder is sticky and world-writable, and the entry is owned neither
// by this process's user nor by the folder's owner.
bool SharedFolderRefusesAt(int folderFd, uid_t owner);

// The same for the entry `path`, its folder found by name (links followed).
bool SharedFolderRefuses(const std::string& path, uid_t owner);

// Whether the file open on `fd` must not be written in place from the folder `folderFd`:
// another user's entry in a sticky, world-writable folder (as SharedFolderRefusesAt), or a
// regular file with more than one link there, whoever owns it.
bool SharedWriteRefusedAt(int folderFd, int fd);

// Whether the entry `leaf` of the folder `folderFd`, looked at without following it, must be left
// alone rather than replaced: the folder is sticky and world-writable, and the entry (a link, a
// file, anything) is owned neither by this process's user nor by the folder's owner (the rule's
// reason kept). False when nothing is there.
bool SharedEntryRefusedAt(int folderFd, const char* leaf);

// Whether the entry `entry` of the folder `folderFd` is refused on the way to a program or a
// module (the rule's reason kept): the folder is sticky or world-writable and the entry is owned
// neither by this process's user nor by the folder's owner; or the entry's owner is none the run
// trusts (root, the caller, `starter`: see program_trust.h); or the folder is not sticky and
// others may write it (all users, or a group that is not its owner's own), so that they could
// put any entry in its place.
bool ProgramWayRefusesAt(int folderFd, const struct stat& entry, uid_t starter);

// Whether the folder `folderFd` or one above it is refused on a program's way, each judged in
// its parent as ProgramWayRefusesAt judges an entry, and the root by its owner. A folder above
// that cannot be reached is refused too.
bool ProgramFolderRefusedAt(int folderFd, uid_t starter);

// Whether the program or module file in the state `file`, open on `fd`, is refused (the rule's
// reason kept): its owner is none the run trusts, or users other than its owner may write it.
bool ProgramFileRefused(const struct stat& file, int fd, uid_t starter);

// Whether the program open on `fd` (a path descriptor will do) is a script ("#!" first): it is
// not started, the rule's reason kept. False when it cannot be read.
bool ScriptRefusedAt(int fd);

// Whether the folder `folderFd` lies in a process file system (/proc), whose links name open
// descriptors and the process's own folders, not paths.
bool InProcessFileSystem(int folderFd);

// Whether the folder `fd` lies beneath (or is) the folder `base`, by the parents the kernel finds
// for it now: a folder on the way that was moved out of `base` while it was walked is not.
bool StillBeneath(int fd, int base);

// How GateWalk walks a name.
struct GateWalkRules {
  int beneath = -1;          // the folder the walk may not leave (-1: none)
  bool makeFolders = false;  // folders missing on the way are made, each after the parts before it were judged
  bool followLast = true;    // a link at the last part is followed
  bool allFolders = false;   // every part is a folder to enter; no last part is left
  // A program's or a module's way: every folder above the start and every entry passed (link,
  // folder, the last part) is refused as ProgramWayRefusesAt tells.
  bool program = false;
  uid_t starter = 0;  // the owner of the program starting or loading it, trusted on its way
};

// One walk of the gate's, for the file layer's places: `path` walked by the rules above from the
// current folder (or beneath `rules.beneath`). `folder` gets a descriptor the caller closes,
// `leaf` the last part ("" for the folder itself), `processLink` whether the last part is a
// process file system's link. 0 or an errno value.
int GateWalk(std::string_view path, const GateWalkRules& rules, int& folder, std::string& leaf, bool& processLink);

}  // namespace torq
