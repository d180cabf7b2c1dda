/*
 * Tests the key-management exit. Module names ending in .dll, in any case, are turned into .so
 * names, and TorqDynLoad loads a module and looks up its procedure. TorqDynFree releases it, and
 * KmExitAfterCall checks the exit's results against the key, password and message buffers.
 */
#include "torqup/key_exit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rights.h"
#include "support/platform/dynamic_library.h"

namespace {

// A name that is only ".dll" stays as it is. A 4-byte buffer cannot hold "torqkme.so" and its NUL,
// so that call fails.
TEST(KeyExit, WindowsModuleNamesLoadAsSharedObjects) {
  const std::pair<const char*, const char*> cases[] = {
      {"torqkme.dll", "torqkme.so"}, {"/x/A.DLL", "/x/A.so"}, {"lib.so", "lib.so"}, {".dll", ".dll"}};
  for (const auto& [name, expected] : cases) {
    char local[64];
    ASSERT_TRUE(torq::platform::LocalModuleName(name, local, sizeof local));
    EXPECT_STREQ(local, expected);
  }
  char tiny[4];
  EXPECT_FALSE(torq::platform::LocalModuleName("torqkme.dll", tiny, sizeof tiny));
}

TEST(KeyExit, LoadsTheModuleAndFindsTheProcedure) {
  TORQ_NEED_RIGHT("named-owners", torqtest::WhyOwnersUnnamed());
  void* module = nullptr;
  std::int32_t rc = -5;
  // A module that cannot be loaded gives kRcModuleNotLoaded and leaves module null.
  EXPECT_EQ(TorqDynLoad(rc, module, "./no-such-module.dll", "torqkme"), nullptr);
  EXPECT_EQ(rc, kRcModuleNotLoaded);
  EXPECT_EQ(module, nullptr);

  TorqKmExitProc* procedure = TorqDynLoad(rc, module, "./torqkme_test.so", "torqkme");
  ASSERT_NE(procedure, nullptr) << torq::platform::ModuleError();
  EXPECT_EQ(rc, 0);
  std::int32_t function = -1, exitRc = 7, msgLength = 128;
  char message[130] = {};
  setenv("TORQKME_START", "msg=5", 1);
  procedure(&function, &exitRc, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &msgLength, message);
  unsetenv("TORQKME_START");
  EXPECT_EQ(exitRc, 0);
  EXPECT_EQ(msgLength, 5);

  // A procedure the loaded module lacks gives kRcModuleNotCalled. TorqDynFree then nulls the
  // handle, and a second free on the null handle is accepted.
  EXPECT_EQ(TorqDynLoad(rc, module, "./torqkme_test.so", "no_such_procedure"), nullptr);
  EXPECT_EQ(rc, kRcModuleNotCalled);
  TorqDynFree(module);
  EXPECT_EQ(module, nullptr);
  TorqDynFree(module);
}

// Each result holds the exit's code and the key, password and message lengths, limited to 512, 66
// and 128. A nonzero code is shown in decimal and as eight hex digits, e.g. -1 as 0xFFFFFFFF. Key
// and password lengths are checked only when their flags are set, so 9999 passes with checkKey
// false.
TEST(KeyExit, ResultsAreCheckedAgainstTheBuffers) {
  struct Case {
    KmExitResult result;
    bool checkKey, checkPassword;
    std::int32_t rc;
    const char* line;  // expected in the output
  };
  const Case cases[] = {
      {{0, 512, 66, 128}, true, true, 0, "MMMMMMMM\n"},
      {{0, 0, 0, 0}, true, true, 0, ""},
      {{5, 0, 0, 0}, true, true, kRcExitAbend, "*ERROR* TORQKMEXIT 5 (0x00000005)\n"},
      {{-1, 0, 0, 0}, false, false, kRcExitAbend, "*ERROR* TORQKMEXIT -1 (0xFFFFFFFF)\n"},
      {{0, 513, 0, 0}, true, true, kRcExitAbend, "key length 513"},
      {{0, -1, 0, 0}, true, true, kRcExitAbend, "key length -1"},
      {{0, 9999, 0, 0}, false, true, 0, ""},
      {{0, 0, 67, 0}, true, true, kRcExitAbend, "password length 67"},
      {{0, 0, -2, 0}, false, true, kRcExitAbend, "password length -2"},
      {{0, 0, 0, 129}, true, true, kRcExitAbend, "message length 129"},
      {{0, 0, 0, -1}, true, true, kRcExitAbend, "message length -1"},
  };
  for (const Case& c : cases) {
    // The buffer holds 130 'M's and no NUL, so a 128-byte message must be printed by its length:
    // 128 Ms and a newline, never 129.
    char message[kKmMessageCapacity + 2];
    std::memset(message, 'M', sizeof message);
    testing::internal::CaptureStderr();
    const std::int32_t rc = KmExitAfterCall(c.result, message, kKmKeyCapacity, c.checkKey, c.checkPassword);
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, c.rc) << c.line;
    EXPECT_NE(output.find(c.line), std::string::npos) << output;
    if (c.result.msgLength == kKmMessageCapacity) {
      EXPECT_NE(output.find(std::string(128, 'M') + "\n"), std::string::npos);
      EXPECT_EQ(output.find(std::string(129, 'M')), std::string::npos);
    }
  }
}

}  // namespace
