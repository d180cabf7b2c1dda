// What a name stands for when a run writes it: a file to replace whole through a temporary, or
// something written in place, or something the run must not write at all.
#pragma once
#include <sys/types.h>

#include <string>

// ReplaceableTarget's answers besides 0 (replaced through a temporary) and an errno value.
// Written in place: a device, a FIFO, a folder, a descriptor link such as /dev/stdout.
constexpr int kWrittenInPlace = -1;
// Written in place too: an existing regular file this process may write but not replace (its
// folder is not writable to it, or a sticky folder keeps another user's file from being
// renamed over), as a plain open for writing would write it; a failure cannot be taken back.
constexpr int kWrittenOver = -2;

// The file a name stands for when it is written: a symbolic link is followed (link by link,
// also to a file that does not exist yet), so its target is the file written or replaced; the
// name reached is `resolved`. 0 to replace it through a temporary, kWrittenInPlace or
// kWrittenOver, or an errno value: EACCES when a sticky, world-writable folder's rules refuse
// a link on the way or the entry at its end (a file, FIFO, socket or device; see
// torq::SharedFolderRefuses), or what a plain open for writing would refuse of an existing
// regular file (EACCES for a write-protected one, EROFS, ETXTBSY).
int ReplaceableTarget(const std::string& name, std::string& resolved);

// Why an existing regular file `path` cannot be replaced by rename (its folder not writable:
// EACCES; another user's file in a sticky folder: EPERM), or 0.
int ReplaceRefused(const std::string& path);

// 0 when this process may open the file `fd` stands for (any descriptor, O_PATH will do) for
// writing; else the errno value such an open would give.
int WriteRefusedAt(int fd);

// The permission bits a plain create gives a new file.
mode_t CreateMode();
