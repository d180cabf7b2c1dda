// Whether a member restored was written byte for byte as it is stored: a container goes with
// `delete` only when each of its members is, since only then do its outputs give its data back.
#pragma once
#include <cstdint>
#include <string>

#include "torqup/run_context.h"

// How the member just restored (by `ctx`'s member and output attributes) was written otherwise
// than `torqout=[]` writes it, in its stored format, record size, block size and delimiter with
// nothing trimmed (`trimmed`) or translated (`translated`): a line naming the member and the
// options that changed it. Empty when it was written exactly as stored.
std::string WrittenOtherwise(const RunContext& ctx, bool trimmed, bool translated);

// A delimiter descriptor as a user gives it: its one or two bytes in hexadecimal ("0d0a").
std::string DelimiterText(std::uint32_t delimiter);
