// Programs are started from what was judged: the program file is opened once, by the gate's walk
// with the program's rule (in a folder others may write, no entry on its way belongs to a user
// other than the caller and the folder's owner), and that descriptor is what the child executes.
// The name is never looked up again between the judgement and the start.
#pragma once
#include <sys/types.h>

#include <string>

namespace torq {

// Opens the program file `path` for starting: a path descriptor (close-on-exec) the caller
// closes. -1 with errno set: EACCES when a rule refuses it (its reason kept, see
// TakeGateRefusalReason) or it is no regular file, else the system's error (ENOENT when it is
// not there).
int OpenProgram(const std::string& path);

// Whether this process may execute the program open on `program`.
bool MayExecute(int program);

// Starts the program open on `program` in place of this process, as execve would. Only system
// calls: safe between fork and exec. Returns only when the start failed, with errno set.
void StartProgram(int program, char* const argv[], char* const envp[]);

// The null device opened with `flags` (O_RDONLY or O_WRONLY) for a child's standard stream, kept
// open across the start; only system calls, as StartProgram. -1 with errno set.
int OpenNullDevice(int flags);

// The child `pid`'s I/O counters (/proc/<pid>/io), opened for reading while the child is ours;
// -1 with errno set.
int OpenProcessCounters(pid_t pid);

}  // namespace torq
