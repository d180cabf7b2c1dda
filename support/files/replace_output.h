// Puts a finished output file in place of its target.
#pragma once
#include <string>

#include "support/files/place.h"

// Moves `temporary` (complete) to `target`, both places in one folder this run holds, by
// renameat2 on its descriptor. An existing target is swapped out in one step, so the name always
// holds either the old or the new file, and is then removed under the temporary name. With a
// target this run judged (locked, its mode read) through the descriptor `judged` (-1: none),
// only that file is swapped out and removed: whatever else took the target's place meanwhile
// (another file or a folder moved there, or nothing) is left where it is, exchanged back when
// the exchange took it: -1 with ESTALE, every file where it was. 0, or -1 with errno set (the
// temporary is then left as it was).
int ReplaceOutput(const torq::Place& temporary, const torq::Place& target, int judged);
