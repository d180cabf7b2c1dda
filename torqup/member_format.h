// How a restore takes a member's record format from its headers: whether a system header
// follows the file header, and what the system header says of the format and delimiter.
#pragma once
#include <cstdint>
#include <span>

// Whether the file header of a member made on the system `origin` names (origin pair) is
// followed by a system header.
bool SystemHeaderExpected(const std::uint8_t* origin);

// A member's record format and delimiter as its system header `attributes` (1 to 4 bytes) tell
// them; each is left as it is where the header says nothing of it. Longer or empty headers say
// nothing.
void FormatFromAttributes(std::span<const std::uint8_t> attributes, const std::uint8_t* origin, std::int32_t& recordFormat,
                          std::uint32_t& delimiter);
