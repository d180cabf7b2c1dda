// Wildcards of input name patterns. Only '*' (any run of characters) and '?' (one character)
// are wildcards, and only in the last path component; '[' and every other character stand for
// themselves. A pattern without wildcards names one file literally. The folder is listed by the
// file layer (support/files/folder_listing.h).
#pragma once
#include <string_view>

namespace torq::platform {

// True when the text holds '*' or '?'.
bool HasWildcards(std::string_view text);
// True when the whole name matches the pattern ('*' and '?' only).
bool WildcardMatch(std::string_view pattern, std::string_view name);

}  // namespace torq::platform
