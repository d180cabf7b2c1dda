// Puts a finished output file in place of its target.
#pragma once
#include <string>

#include "support/files/place.h"

// Moves `temporary` (complete, in the target's folder) to `target`. An existing target is
// swapped out in one step, so the name always holds either the old or the new file, and is
// then removed under the temporary name. 0, or -1 with errno set (the temporary is then left
// as it was).
int ReplaceOutput(const std::string& temporary, const std::string& target);

// The same for a target this run judged (locked, its mode read) through the descriptor
// `judged`: only that file is swapped out and removed. Whatever else took the target's place
// meanwhile (another file or a folder moved there, or nothing) is left where it is, exchanged
// back when the exchange took it: -1 with ESTALE, every file where it was.
int ReplaceOutput(const std::string& temporary, const std::string& target, int judged);

// The same within the folder of places this run holds: `temporary` and `target` stand in one
// folder, and the move is made there (renameat2 on its descriptor).
int ReplaceOutput(const torq::Place& temporary, const torq::Place& target, int judged);
