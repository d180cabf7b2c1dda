// Moving a name within one folder without ever replacing a file that stands under the new name,
// also on file systems that cannot do so in one step (FUSE file systems such as bindfs or sshfs
// refuse RENAME_NOREPLACE with EINVAL).
#pragma once

namespace torq {

// Moves the entry `from` of the folder `folder` (a descriptor) to `to` there, never over an
// entry `to` names: 0, or the errno value (EEXIST: `to` is taken). Where the file system cannot
// move without replacing, `to` is looked for just before a plain rename. Not a link and an
// unlink: a FUSE file system gives each link a node of its own, which the kernel caches apart,
// and keeps a file it is asked to unlink while open under a hidden name. EINVAL or ENOSYS
// then: the file system cannot move the name at all. Async-signal-safe.
int MoveWithoutReplacing(int folder, const char* from, const char* to) noexcept;

}  // namespace torq
