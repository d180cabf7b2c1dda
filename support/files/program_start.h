// Programs are started, and modules loaded, from what was judged: the file is opened once, by
// the gate's walk with the programs' rule (every folder and link on its way, from the root,
// belongs to someone the run trusts and no one else may change it: see ProgramWayRefusesAt and
// program_trust.h), judged on that descriptor (a regular file of someone trusted that no other
// user may write), and that descriptor is what the child executes. The name is never looked up
// again between the judgement and the start.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "support/files/owned_fd.h"

namespace torq {

// A program or module file found and judged by the programs' rule.
struct JudgedProgram {
  OwnedFd folder;            // the folder it stands in (a path descriptor)
  std::string leaf;          // its entry there
  bool processLink = false;  // named by a descriptor's own link (/proc/self/fd/N): no folder of its own
  OwnedFd file;              // the file judged (a path descriptor, close-on-exec)
  struct stat info {};       // its state, from `file`
};

// Finds `path` by the programs' rule and judges the file reached, `starter` being the owner of
// the program that starts or loads it (CodeOwner()). 0, or an errno value: EACCES when a rule
// refuses it (its reason kept, see TakeGateRefusalReason), EISDIR for a folder, ENOEXEC for
// anything else that is no regular file, else the system's error (ENOENT when it is not there).
int JudgeProgram(const std::string& path, JudgedProgram& judged, uid_t starter);

// Opens the program file `path` for starting, the code calling being the starter (torqcmd,
// libtorqupex.so): a path descriptor (close-on-exec) the caller
// closes. -1 with errno set: EACCES when a rule refuses it (its reason kept, see
// TakeGateRefusalReason; a script is refused too: started from a close-on-exec descriptor its
// interpreter could not read it) or it is no regular file, else the system's error (ENOENT when
// it is not there).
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
