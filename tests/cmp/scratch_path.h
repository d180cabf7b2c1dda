// A file name of the test's own for the record interface tests, in the folder every test makes
// its files in (the temporary folder may be one the user cannot write).
#pragma once
#include <unistd.h>

#include <cstdio>
#include <string>

#include "scratch_folder.h"

namespace trqtest {

inline std::string ScratchPath(const std::string& stem) {
  static int counter = 0;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "trq_%d_%d_%s", static_cast<int>(::getpid()), ++counter, stem.c_str());
  return (torqtest::ScratchRoot() / buffer).string();
}

}  // namespace trqtest
