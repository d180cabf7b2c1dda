// What a test needs of the machine beyond the build: where it is missing the test skips and
// says why, unless TORQ_TESTS_REQUIRE names it (CI does, for what its machine has: "fuse",
// "btrfs", "leases"); there it fails, so a lost package or a changed machine never passes as a
// skip.
#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <gtest/gtest.h>

// Where the machine lacks `what` (a name TORQ_TESTS_REQUIRE may list): fails where it is
// required, else skips; either way the test ends here, `why` given as the reason.
#define TORQ_NEED_OR_SKIP(what, why)                  \
  do {                                                \
    if (::torqtest::Required(what)) FAIL() << (why);  \
    GTEST_SKIP() << (why);                            \
  } while (false)

namespace torqtest {

// Whether TORQ_TESTS_REQUIRE (a list separated by commas) names `what`.
inline bool Required(std::string_view what) {
  const char* list = std::getenv("TORQ_TESTS_REQUIRE");
  for (std::string_view rest = list != nullptr ? list : ""; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    if (rest.substr(0, comma) == what) return true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return false;
}

// Why no read lease is granted on a new file of this user's own in `dir` (errno), or 0 when one
// is: some network and FUSE file systems, or leases switched off, grant none.
inline int ReadLeaseRefusal(const std::filesystem::path& dir) {
  const std::filesystem::path probe = dir / "lease-probe";
  std::ofstream(probe) << "x";
  const int fd = open(probe.c_str(), O_RDONLY | O_CLOEXEC);
  const int refused = fd < 0 || fcntl(fd, F_SETLEASE, F_RDLCK) != 0 ? errno : 0;
  if (fd >= 0) close(fd);
  std::error_code error;
  std::filesystem::remove(probe, error);
  return refused;
}

}  // namespace torqtest
