// The rules of a sticky, world-writable folder live in the name gate, with every other rule
// for the names a run opens.
#pragma once
#include "support/name_gate.h"
