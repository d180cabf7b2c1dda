// The registry stand-in replaces its file through a temporary of its own.
#include "support/platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include "scratch_folder.h"
#include "umask_scope.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = torqtest::NewScratchFolder("torq_registry");
    ASSERT_FALSE(dir_.empty());
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadOld_ = old != nullptr;
    saved_ = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
  std::string saved_;
  bool hadOld_ = false;
};

}  // namespace

TEST_F(Registry, LinksPlantedBesideTheFileAreNeverWrittenThrough) {
  // Another user's link at the name a fixed temporary would take, leading to a file of the
  // caller's that must keep its bytes.
  const fs::path folder = dir_ / "torq";
  fs::create_directories(folder);
  std::ofstream(dir_ / "victim", std::ios::binary) << "owner only\n";
  ::chmod((dir_ / "victim").c_str(), 0600);
  fs::create_symlink(dir_ / "victim", folder / "registry.tmp");

  {
    // No umask takes away what a registry made open to others would show.
    const torqtest::UmaskScope none(0);
    ASSERT_EQ(torq::platform::RegistrySetString("Key", "Name", "first"), 0);
    ASSERT_EQ(torq::platform::RegistrySetString("Key", "Other", "second"), 0);
  }
  std::string value;
  ASSERT_EQ(torq::platform::RegistryQueryString("Key", "Name", value), 0);
  EXPECT_EQ(value, "first");
  EXPECT_EQ(ReadText(dir_ / "victim"), "owner only\n");

  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"registry", "registry.tmp"}));  // no temporary left behind
  EXPECT_TRUE(fs::is_symlink(folder / "registry.tmp"));
  struct stat info {};
  ASSERT_EQ(::lstat((folder / "registry").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(Registry, ALinkOfTheCallersStaysALinkAndItsFileGetsTheEntries) {
  struct Row {
    const char* what;
    const char* link;  // the registry's link text, "torq/registry" beneath the configuration folder
    bool held;         // the file it leads to, "elsewhere/reg", holds an entry beforehand
    bool sticky;       // the registry's folder is shared (sticky, world-writable) and the caller's
    const char* hop;   // a link "hop" beside "torq" to "elsewhere/reg", when the row goes through it
  };
  const Row rows[] = {
      {"a full name of a file in another folder", "", true, false, nullptr},
      {"a relative name", "../elsewhere/reg", true, false, nullptr},
      {"a link to a link", "../hop", true, false, "elsewhere/reg"},
      {"in a shared folder of the caller's", "../elsewhere/reg", true, true, nullptr},
      {"a name with no file yet", "../elsewhere/reg", false, false, nullptr},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path config = dir_ / std::to_string(n++);
    const fs::path folder = config / "torq", elsewhere = config / "elsewhere", target = elsewhere / "reg";
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    if (row.sticky) {
      ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    }
    if (row.held) std::ofstream(target, std::ios::binary) << "[Old]\nkept=yes\n";
    if (row.hop) fs::create_symlink(row.hop, config / "hop");
    const std::string text = *row.link ? row.link : target.string();
    fs::create_symlink(text, folder / "registry");
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);

    ASSERT_EQ(torq::platform::RegistrySetString("Key", "Name", "first"), 0);
    ASSERT_EQ(torq::platform::RegistrySetString("Key", "Other", "second"), 0);
    ASSERT_TRUE(fs::is_symlink(folder / "registry"));
    EXPECT_EQ(fs::read_symlink(folder / "registry").string(), text);
    if (row.hop) {
      EXPECT_TRUE(fs::is_symlink(config / "hop"));
    }
    EXPECT_EQ(ReadText(target), std::string(row.held ? "[Old]\nkept=yes\n" : "") + "[Key]\nName=first\nOther=second\n");
    std::string value;  // read back through the link
    ASSERT_EQ(torq::platform::RegistryQueryString("Key", "Other", value), 0);
    EXPECT_EQ(value, "second");
    // No temporary left in either folder.
    std::set<std::string> names;
    for (const fs::path& f : {folder, elsewhere})
      for (const auto& e : fs::directory_iterator(f)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"registry", "reg"}));
  }
}
