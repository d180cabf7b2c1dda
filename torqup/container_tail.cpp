#include "torqup/container_tail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

std::string BytesBehindLastMember(RecordHandle* handle, int fd) {
  TrqReadPlace place;
  struct stat info {};
  if (!TrqReadPlaceOf(handle, place) || fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
  if (place.wholeEnd < 0) return {};
  // Read to the file's end, whatever its size says.
  std::array<std::uint8_t, 4096> bytes{};
  for (std::int64_t offset = place.wholeEnd;;) {
    const ssize_t n = pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return "it cannot be read behind its last member to see what it holds there";
    if (n == 0) return {};
    const auto end = bytes.begin() + n;
    // The 7-bit form's writers end its lines with a line end (ASCII or EBCDIC) and may fill with
    // blanks: nothing of a member stands there.
    const auto data = [printable = place.printable](std::uint8_t b) {
      if (b == 0) return false;
      return !printable || (b != 0x0A && b != 0x0D && b != 0x20 && b != 0x15 && b != 0x25 && b != 0x40);
    };
    if (const auto it = std::find_if(bytes.begin(), end, data); it != end) {
      return "it holds bytes other than zero behind its last member, from offset " +
             std::to_string(offset + (it - bytes.begin())) + " on, which a restore does not give back";
    }
    offset += n;
  }
}
