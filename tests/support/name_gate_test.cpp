// The name gate on its own: what a name taken from a container may reach beneath its output
// folder, and the writes a sticky, world-writable folder refuses whoever owns the file. Every
// case here uses the test's own files, so it runs for any user.
#include "support/files/name_gate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "rights.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

class NameGate : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = torqtest::ScratchRoot() / ("name_gate_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "out");
    std::ofstream(dir_ / "victim.txt") << "victim\n";
    torq::TakeGateRefusal();
  }
  void TearDown() override { EXPECT_TRUE(torqtest::RemoveTree(dir_)) << "left behind: " << dir_; }
  std::string S(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// A stored part is walked beneath the output folder: whatever would lead out of it is refused
// (and counts as a refusal), its missing folders are made beneath it, and a link that stays
// beneath is followed. The answer names the folder reached through a held descriptor.
TEST_F(NameGate, StoredPartsStayBeneathTheOutputFolder) {
  fs::create_directories(dir_ / "out/in");
  struct Case {
    const char* link;  // made at out/a/<link name>
    std::string to;
    const char* stored;  // the stored part of the output name
    int error;
    const char* reached;  // the file the answer leads to, below out/
  };
  const std::vector<Case> cases{
      {"x.txt", S("victim.txt"), "a/x.txt", EACCES, nullptr},
      {"x.txt", "../../victim.txt", "a/x.txt", EACCES, nullptr},
      {"x.txt", "/proc/self/cwd", "a/x.txt", EACCES, nullptr},
      {"up", "..", "a/up/../x.txt", EACCES, nullptr},
      {"dir", S(""), "a/dir/victim.txt", EACCES, nullptr},
      {"x.txt", "../in/kept.txt", "a/x.txt", 0, "in/kept.txt"},
      {"x.txt", "new/deep.txt", "a/x.txt", 0, "a/new/deep.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " with " + c.link + " -> " + c.to);
    fs::remove_all(dir_ / "out/a");
    fs::create_directories(dir_ / "out/a");
    ASSERT_EQ(symlink(c.to.c_str(), S(std::string("out/a/") + c.link).c_str()), 0);
    const std::string base = S("out/"), name = base + c.stored;
    torq::ConfineOutputName(name, base.size());
    std::string spelled;
    EXPECT_EQ(torq::GateOutputName(name, spelled), c.error);
    EXPECT_EQ(torq::TakeGateRefusal(), c.error != 0);
    if (c.reached == nullptr) continue;
    EXPECT_TRUE(spelled.starts_with("/proc/self/fd/")) << spelled;
    std::ofstream(spelled) << "written\n";
    std::ifstream in(dir_ / "out" / c.reached);
    std::string line;
    EXPECT_TRUE(std::getline(in, line) && line == "written") << c.reached;
  }
  std::ifstream victim(dir_ / "victim.txt");
  std::string line;
  EXPECT_TRUE(std::getline(victim, line) && line == "victim");
  // A name not noted as confined comes back as it is.
  std::string spelled;
  EXPECT_EQ(torq::GateOutputName(S("victim.txt"), spelled), 0);
  EXPECT_EQ(spelled, S("victim.txt"));
}

// In a sticky, world-writable folder a regular file with two links is read but not written,
// also by its owner; with one link it is written. Elsewhere the second link does not matter.
TEST_F(NameGate, AHardLinkInAStickyFolderIsNotWritten) {
  fs::create_directories(dir_ / "S");
  ASSERT_EQ(chmod(S("S").c_str(), 01777), 0);
  std::ofstream(S("S/one.txt")) << "one\n";
  ASSERT_EQ(link(S("victim.txt").c_str(), S("S/two.txt").c_str()), 0);
  ASSERT_EQ(link(S("victim.txt").c_str(), S("out/two.txt").c_str()), 0);
  struct Case {
    const char* name;
    int flags;
    bool opened;
  };
  const std::vector<Case> cases{
      {"S/two.txt", O_RDONLY, true},
      {"S/two.txt", O_WRONLY | O_APPEND, false},
      {"S/two.txt", O_RDWR | O_CREAT, false},
      {"S/one.txt", O_WRONLY | O_APPEND, true},
      {"out/two.txt", O_WRONLY | O_APPEND, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.flags));
    const int fd = torq::GateOpen(S(c.name).c_str(), c.flags | O_CLOEXEC, 0600);
    EXPECT_EQ(fd >= 0, c.opened);
    if (fd < 0) {
      EXPECT_EQ(errno, EACCES);
    }
    EXPECT_EQ(torq::TakeGateRefusal(), !c.opened);
    if (fd >= 0) close(fd);
  }
}

// Folders are made by the walk: past a link of one's own, with ".." counted from where a link
// led, each part from the folder reached; a part that is no folder ends it with ENOTDIR.
TEST_F(NameGate, FoldersAreMadeByTheWalk) {
  fs::create_directories(dir_ / "t/b");
  ASSERT_EQ(symlink("t/b", S("L").c_str()), 0);
  EXPECT_EQ(torq::GateMakeFolders(S("L/x/y")), 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "t/b/x/y"));
  EXPECT_EQ(torq::GateMakeFolders(S("L/../new/deeper")), 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "t/new/deeper"));
  EXPECT_FALSE(fs::exists(dir_ / "new"));
  EXPECT_EQ(torq::GateMakeFolders(S("victim.txt/sub")), ENOTDIR);
  EXPECT_EQ(torq::GateMakeFolders(S("t/b/x")), 0);  // there already
  EXPECT_FALSE(torq::TakeGateRefusal());
}

// Another user's link in a sticky folder refuses what lies behind it: nothing is made there.
TEST_F(NameGate, NoFolderIsMadeBehindARefusedLink) {
  TORQ_NEED_RIGHT("other-users", torqtest::WhyNotOtherUsers());  // to give a link to another user
  fs::create_directories(dir_ / "S");
  fs::create_directories(dir_ / "H");
  ASSERT_EQ(chmod(S("S").c_str(), 01777), 0);
  ASSERT_EQ(symlink(S("H").c_str(), S("S/evil").c_str()), 0);
  ASSERT_EQ(lchown(S("S/evil").c_str(), 65534, 65534), 0);
  EXPECT_EQ(torq::GateMakeFolders(S("S/evil/made/deeper")), EACCES);
  EXPECT_TRUE(torq::TakeGateRefusal());
  EXPECT_STREQ(torq::TakeGateRefusalReason(), "another user's link in a shared (sticky) folder is not followed");
  EXPECT_TRUE(fs::is_empty(dir_ / "H"));
}

// Each refusal keeps the rule behind it, in words a user can search for.
TEST_F(NameGate, EachRefusalKeepsItsRule) {
  constexpr const char* kLinkOut = "a link leads out of the output folder";
  constexpr const char* kUpOut = "\"..\" leads out of the output folder";
  struct Stored {
    const char* link;  // made at out/a/<link>, when given
    std::string to;
    const char* stored;
    const char* reason;
  };
  const std::vector<Stored> stored{
      {"x.txt", S("victim.txt"), "a/x.txt", kLinkOut},
      {"x.txt", "../../victim.txt", "a/x.txt", kLinkOut},
      {"up", "../..", "a/up/x.txt", kLinkOut},
      {"up", "..", "a/up/../x.txt", kUpOut},  // the link stays beneath; the ".." typed after it leaves
      {nullptr, "", "a/../../x.txt", kUpOut},
  };
  for (const Stored& c : stored) {
    SCOPED_TRACE(c.stored);
    fs::remove_all(dir_ / "out/a");
    fs::create_directories(dir_ / "out/a");
    if (c.link != nullptr) {
      ASSERT_EQ(symlink(c.to.c_str(), S(std::string("out/a/") + c.link).c_str()), 0);
    }
    const std::string base = S("out/"), name = base + c.stored;
    torq::ConfineOutputName(name, base.size());
    std::string spelled;
    EXPECT_EQ(torq::GateOutputName(name, spelled), EACCES);
    EXPECT_TRUE(torq::TakeGateRefusal());
    const char* reason = torq::TakeGateRefusalReason();
    EXPECT_STREQ(reason, c.reason);
  }
  // In a sticky folder: a file with two links is not written, whoever owns it; another user's
  // link is not followed, another user's file not written.
  fs::create_directories(dir_ / "S");
  ASSERT_EQ(chmod(S("S").c_str(), 01777), 0);
  ASSERT_EQ(link(S("victim.txt").c_str(), S("S/two.txt").c_str()), 0);
  struct Open {
    const char* name;
    int flags;
    const char* reason;
    bool others;  // needs another user's entries
  };
  const std::vector<Open> opens{
      {"S/two.txt", O_WRONLY | O_APPEND, "a file with more than one link in a shared (sticky) folder is not written", false},
      {"S/theirs", O_RDONLY, "another user's link in a shared (sticky) folder is not followed", true},
      {"S/theirs.txt", O_WRONLY, "another user's file in a shared (sticky) folder is not written", true},
  };
  const bool others = torqtest::WhyNotOtherUsers().empty();
  if (others) {
    ASSERT_EQ(symlink(S("victim.txt").c_str(), S("S/theirs").c_str()), 0);
    ASSERT_EQ(lchown(S("S/theirs").c_str(), 65534, 65534), 0);
    std::ofstream(S("S/theirs.txt")) << "theirs\n";
    ASSERT_EQ(chown(S("S/theirs.txt").c_str(), 65534, 65534), 0);
  }
  for (const Open& c : opens) {
    SCOPED_TRACE(c.name);
    if (c.others && !others) continue;  // to give entries to another user
    const int fd = torq::GateOpen(S(c.name).c_str(), c.flags | O_CLOEXEC);
    EXPECT_LT(fd, 0);
    if (fd >= 0) close(fd);
    EXPECT_TRUE(torq::TakeGateRefusal());
    EXPECT_STREQ(torq::TakeGateRefusalReason(), c.reason);
  }
}

}  // namespace
