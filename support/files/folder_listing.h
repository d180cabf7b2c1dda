// The files an input name pattern finds (see support/platform/find_files.h for the wildcards).
// The folder part is walked by the gate's rules (name_gate.h) and the folder reached is listed
// through the descriptor the walk holds, so a link another user put in a shared folder on the way
// lists nothing, and no folder is looked up by name a second time.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace torq {

// An open search: the matching paths in sorted order and the next one to hand out.
struct FileSearch {
  std::vector<std::string> paths;
  std::size_t next = 0;
};

// Starts a search and hands out its first path: the folder part of the pattern as given followed
// by the entry's name. A wildcard pattern finds the regular files of the folder whose names match,
// skipping hidden (dot) names and everything that is not a regular file, sorted by name; a literal
// pattern finds the named file itself, whatever its kind, when it exists (one a rule of the gate
// refuses is handed out too: its open names the rule). Returns 0 with a new search (to be ended
// with FindClose), ENOENT when nothing matches (no search is left open), EACCES when a rule of the
// gate refuses the folder (its reason kept for TakeGateRefusalReason), or another system error
// (ENOMEM when memory runs out).
int FindFirst(const char* pattern, FileSearch*& search, const std::string*& path);
// The next path of the search (valid until the search ends); null when there is none.
const std::string* FindNext(FileSearch& search);
// Ends a search; the pointer becomes null.
void FindClose(FileSearch*& search);

}  // namespace torq
