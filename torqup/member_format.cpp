/*
 * Decides from a member's origin pair (system byte, maker byte) whether a system header follows
 * its file header, and reads a record format and delimiter from that header's bytes.
 */
#include "torqup/member_format.h"

#include "fio/record_formats.h"

bool SystemHeaderExpected(const std::uint8_t* origin) {
  const std::uint8_t system = origin[0], maker = origin[1];
  if (system == 0 && maker == 224) return true;
  if ((system >= 17 && system <= 31) || system == 12 || system == 15) return true;
  if (system == 1 && maker == 6) return true;
  if (system == 13) return maker >= 3;
  return system >= 2 && maker >= 2;
}

void FormatFromAttributes(std::span<const std::uint8_t> attributes, const std::uint8_t* origin, std::int32_t& recordFormat,
                          std::uint32_t& delimiter) {
  if (attributes.empty() || attributes.size() > 4) return;
  recordFormat = attributes[0];
  if (attributes.size() == 1) return;
  const std::uint8_t second = attributes[1];
  // For example, {f, 1, 10} from maker 128 gives a one-byte 0x0A delimiter; {f, 13, 10} gives the
  // two bytes 13, 10, and {f, 59} gives the one byte 59.
  if (attributes.size() == 3 && origin[1] == 128 && second == 1 && attributes[2] == 10) {
    delimiter = MakeDelimiter(0x0A, 0, 1);
  } else if (recordFormat != 216) {
    // asn1_blk carries its fill byte there, not a delimiter.
    const std::uint8_t third = attributes.size() >= 3 ? attributes[2] : 0;
    delimiter = MakeDelimiter(second, third, third != 0 ? 2 : 1);
  }
}
