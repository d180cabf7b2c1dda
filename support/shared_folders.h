// The rules of a sticky, world-writable folder (such as /tmp), where any user may make entries:
// another user's link there must not steer what a run writes, nor another user's file, FIFO or
// device receive it. The kernel applies the same rules to a plain open only where the machine's
// protected_symlinks, protected_regular and protected_fifos settings ask for them; these hold
// whatever those settings are.
#pragma once
#include <sys/types.h>

#include <string>

namespace torq {

// The folder part of `path` with its closing '/' ("" for a name without one).
std::string FolderOf(const std::string& path);

// Whether an entry of the folder `folderFd` (an open descriptor, O_PATH will do), owned by
// `owner`, is refused: the folder is sticky and world-writable, and the entry is owned neither
// by this process's user nor by the folder's owner.
bool SharedFolderRefusesAt(int folderFd, uid_t owner);

// The same for the entry `path`, its folder found by name (links followed).
bool SharedFolderRefuses(const std::string& path, uid_t owner);

// Whether a link on the way to the folder of `path` is refused by the rule above. The path is
// walked as the kernel walks it, part by part from the folder it starts in: an ordinary link
// by its text, a link of the process file system (/proc/self/cwd, /proc/self/fd/N and so
// /dev/fd/N, /proc/self/root) to the object it stands for, so every spelling of one folder is
// judged alike. A part that is not there ends the walk unrefused: making the file tells why.
bool FolderLinksRefused(const std::string& path);

}  // namespace torq
