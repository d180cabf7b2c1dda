/*
 * Tests SetAppPath and SetAppEnv against the registry functions, which keep their entries in a
 * file at torq/registry beneath XDG_CONFIG_HOME. The fixture points XDG_CONFIG_HOME at a fresh
 * folder for each test and puts the caller's value back afterwards. Each test captures what the
 * calls print and checks it, then reads the stored values back through Query. The last test puts a
 * plain file where the torq folder should be, so both calls must fail and report on stderr.
 */
#include "support/registration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/platform/registry.h"
#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

// Points the registry stand-in at a fresh configuration folder for each test.
class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep folders apart across runs and tests, e.g. pid 4242 gives
    // torq-reg-4242-RunTwiceLeavesOneEntry.
    dir_ = torqtest::ScratchRoot() / ("torq-reg-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run with the same pid, so each test starts with no
    // registry file.
    fs::remove_all(dir_);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    saved_ = old ? old : "";
    // Keeps "unset" apart from "set to empty", so TearDown can unset the variable instead of
    // leaving it empty.
    hadOld_ = old != nullptr;
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }
  static std::string Query(const std::string& key, const std::string& name) {
    std::string v;
    // A failed lookup is reported with its key and name, but the test goes on with an empty value.
    EXPECT_EQ(torq::platform::RegistryQueryString(key, name, v), 0) << key << " " << name;
    return v;
  }
  fs::path dir_;
  std::string saved_;
  bool hadOld_ = false;
};

}  // namespace

TEST_F(Registration, AppPathKeyHoldsFullPathAndDirectory) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(SetAppPath("/opt/tools/torq4"), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string key = std::string(kAppPathsKey) + "torq4";
  EXPECT_EQ(out, "Registry set: HKEY_LOCAL_MACHINE\n" + key + "=/opt/tools/torq4\n");
  EXPECT_EQ(Query(key, ""), "/opt/tools/torq4");
  // The "Path" value holds the directory part: /opt/tools/torq4 gives /opt/tools.
  EXPECT_EQ(Query(key, "Path"), "/opt/tools");
  EXPECT_TRUE(fs::exists(dir_ / "torq" / "registry"));
}

TEST_F(Registration, SearchPathGetsTheDirectoryInFrontOnce) {
  struct Case { const char* before; const char* after; };
  const Case cases[] = {
      {nullptr, "/opt/tools"},
      {"/usr/bin", "/opt/tools;/usr/bin"},
      {"/usr/bin;/opt/tools", "/usr/bin;/opt/tools"},          // already an item
      {"/opt/tools2;/usr/bin", "/opt/tools;/opt/tools2;/usr/bin"},  // a substring is not an item
      {"/OPT/TOOLS", "/opt/tools;/OPT/TOOLS"},                   // Linux paths differ by case
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before ? c.before : "(none)");
    // Each case starts with no registry file, so the first case has no Path value beforehand.
    fs::remove_all(dir_);
    if (c.before) {
      ASSERT_EQ(torq::platform::RegistrySetString(kEnvironmentKey, "Path", c.before), 0);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(SetAppEnv("/opt/tools/torq4"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("Environment set: HKEY_LOCAL_MACHINE\n") + kEnvironmentKey + ": Path\n");
    EXPECT_EQ(Query(kEnvironmentKey, "Path"), c.after);
  }
}

TEST_F(Registration, RunTwiceLeavesOneEntry) {
  testing::internal::CaptureStdout();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(SetAppPath("/opt/tools/torq4"), 0);
    EXPECT_EQ(SetAppEnv("/opt/tools/torq4"), 0);
  }
  // The output is only captured to keep it off the console; it is not checked here.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(Query(kEnvironmentKey, "Path"), "/opt/tools");
  std::ifstream in(dir_ / "torq" / "registry");
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  // The first and last match are equal only if the section header appears at most once.
  EXPECT_EQ(text.find("[" + std::string(kAppPathsKey) + "torq4]"),
            text.rfind("[" + std::string(kAppPathsKey) + "torq4]"));
}

TEST_F(Registration, UnwritableFolderIsReportedAsAFailure) {
  fs::create_directories(dir_);
  // Because a plain file has the folder's name, the registry folder cannot be made and both writes
  // must fail.
  std::ofstream(dir_ / "torq") << "a file where the folder should be";
  testing::internal::CaptureStderr();
  EXPECT_NE(SetAppPath("/opt/tools/torq4"), 0);
  EXPECT_NE(SetAppEnv("/opt/tools/torq4"), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unable to set registry "), std::string::npos);
  EXPECT_NE(err.find("Unable to set ENV in registry "), std::string::npos);
}
