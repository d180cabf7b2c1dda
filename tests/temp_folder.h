// The temporary folder as mktemp takes it: TMPDIR, or /tmp where TMPDIR is unset or empty
// (std::filesystem::temp_directory_path throws on an empty one).
#pragma once
#include <filesystem>
#include <system_error>

namespace torqtest {

inline std::filesystem::path TempFolder() {
  std::error_code error;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  return error || temp.empty() ? std::filesystem::path("/tmp") : temp;
}

}  // namespace torqtest
