// The test programs' main. The programs a test starts, and the code it calls, take their language
// from the locale variables: every test begins in English, whatever the caller set, and a test
// that means German says so itself (with LC_ALL, which no other variable overrides).
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"}) ::unsetenv(name);
  ::setenv("LANG", "C", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
