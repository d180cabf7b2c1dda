// What a container holds behind its last member: a restore gives back its members only, so a
// container with other bytes there is not shown to give back all it holds, and `delete` keeps it.
#pragma once
#include <string>

#include "cmp/record_interface.h"

// Why the container read by `handle` to its end (the regular file open at `fd`) must stay: the
// first byte other than zero behind its last whole member, named by its offset (in the 7-bit
// form line ends and blanks count as zeros do). Empty when only such filling or nothing follows,
// or when the file is not a regular file.
std::string BytesBehindLastMember(RecordHandle* handle, int fd);
