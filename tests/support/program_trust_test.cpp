// Code a run starts or loads is judged by who can change it: every file, folder and link on its
// way belongs to root, the caller or the owner of the program starting it, and no one else may
// write it (a group only when it is its owner's own). Rows that need other users' files, groups
// or callers run only where the test may act as other users (root); the rest run for any user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/files/name_gate.h"
#include "support/files/program_start.h"
#include "support/files/program_trust.h"
#include "child_process.h"
#include "rights.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUntrusted =
    "a program or module, or a folder or link on its way, that belongs to someone other than root, the caller";
constexpr const char* kOpenFolder = "a program or module in a folder other users can write (not sticky)";
constexpr const char* kWritable = "a program or module other users can write is not started or loaded";
constexpr const char* kShared = "another user's program, or a link or folder on its way, in a shared";

enum Who { kMe, kOther, kThird };                      // the test's user, uid 65534, uid 4242
enum Group { kMine, kRootGroup, kNoGroup, kUnknown };  // the test's group, 0, nogroup (65534), none

uid_t Uid(Who who) { return who == kMe ? geteuid() : who == kOther ? 65534 : 4242; }

gid_t Gid(Group group) {
  if (group == kMine) return getegid();
  if (group == kRootGroup) return 0;
  if (group == kNoGroup) return 65534;
  gid_t unknown = 43210;
  while (getgrgid(unknown) != nullptr) ++unknown;
  return unknown;
}

struct Entry {
  Who owner = kMe;
  Group group = kMine;
  mode_t mode = 0755;
};

struct TrustRow {
  const char* what;
  Who caller;
  Who starter;
  Entry folder;          // d, the folder the module stands in
  Entry file;            // d/m.so
  bool throughLink;      // named through the link l -> d, another user's
  bool belowOther;       // d lies in another user's folder, and the module is named from inside d
  const char* refusal;   // the rule's words, or null when it is judged fine
  std::uint16_t listed = 0;   // an access list gives another user these permissions (rwx: 7)
  bool listOnFolder = false;  // on the folder, else on the module
};

// Gives `path` an access list (ACL) that gives a user other than the test's own (uid 65534, or
// 4242 when the suite runs as 65534) the permissions `perm`, as setfacl -m u:65534:rwx would:
// the group's mode bits (r-x here) become the list's mask (rwx). False where the file system
// has none.
bool ListOther(const std::string& path, std::uint16_t perm) {
  struct Item {
    std::uint16_t tag, perm;
    std::uint32_t id;
  };
  struct List {
    std::uint32_t version = 2;
    Item items[5];
  };
  const std::uint32_t other = geteuid() == 65534 ? 4242 : 65534;
  const List list{2, {{0x01, 7, ~0u}, {0x02, perm, other}, {0x04, 5, ~0u}, {0x10, 7, ~0u}, {0x20, 5, ~0u}}};
  return setxattr(path.c_str(), "system.posix_acl_access", &list, sizeof list, 0) == 0;
}

bool NeedsOtherUsers(const TrustRow& row) {
  const auto mine = [](const Entry& e) { return e.owner == kMe && e.group == kMine; };
  return row.caller != kMe || row.starter != kMe || !mine(row.folder) || !mine(row.file) || row.throughLink ||
         row.belowOther;
}

void Put(const std::string& path, const Entry& e) {
  ASSERT_EQ(lchown(path.c_str(), Uid(e.owner), Gid(e.group)), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), e.mode), 0) << path;
}

// JudgeProgram(name) run by `caller` in the folder `cwd`: "" when judged fine, else the rule's
// reason (or the error number).
std::string JudgedBy(Who caller, uid_t starter, const std::string& cwd, const std::string& name) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t pid = torqtest::ForkTiedToTest();
  if (pid == 0) {
    close(out[0]);
    alarm(30);
    const gid_t gid = caller == kMe ? getegid() : 65534;
    if (caller != kMe && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
                          setresuid(Uid(caller), Uid(caller), Uid(caller)) != 0)) {
      _exit(2);
    }
    torqtest::TieToTest();
    if (chdir(cwd.c_str()) != 0) _exit(3);
    torq::JudgedProgram judged;
    torq::TakeGateRefusalReason();
    const int error = torq::JudgeProgram(name, judged, starter);
    const char* reason = torq::TakeGateRefusalReason();
    const std::string text = error == 0 ? "" : reason != nullptr ? reason : "error " + std::to_string(error);
    const ssize_t written = write(out[1], text.data(), text.size());
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 4);
  }
  close(out[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = -1;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + std::to_string(status);
  return text;
}

TEST(ProgramTrust, CodeIsJudgedByWhoCanChangeItsFileAndWay) {
  // Group 0 is root's own unless another account has it as its primary group (sync, shutdown,
  // halt and operator do on Fedora and RHEL).
  const char* const rootGroup = torq::OwnersOwnGroup(0, 0) ? nullptr : kOpenFolder;
  const TrustRow rows[] = {
      {"the caller's module in its own folder", kMe, kMe, {}, {}, false, false, nullptr},
      {"the caller's module any user may write", kMe, kMe, {}, {kMe, kMine, 0666}, false, false, kWritable},
      {"the caller's module in a folder any user may write", kMe, kMe, {kMe, kMine, 0777}, {}, false, false, kOpenFolder},
      // Only the others' bit: the two rows above let the group write too, and a caller whose
      // group is not its own is refused on that bit first.
      {"the caller's module only other users may write", kMe, kMe, {}, {kMe, kMine, 0646}, false, false, kWritable},
      {"the caller's module in a folder only other users may write", kMe, kMe, {kMe, kMine, 0757}, {}, false, false,
       kOpenFolder},
      {"the caller's module in its own sticky folder", kMe, kMe, {kMe, kMine, 01777}, {}, false, false, nullptr},
      {"another user's module in the caller's folder", kMe, kMe, {}, {kOther}, false, false, kUntrusted},
      {"the caller's module in another user's folder", kMe, kMe, {kOther}, {}, false, false, kUntrusted},
      {"the caller's module through another user's link", kMe, kMe, {}, {}, true, false, kUntrusted},
      {"the caller's module below another user's folder, named from inside", kMe, kMe, {}, {}, false, true, kUntrusted},
      {"another user's module and folder, that user's program loading it", kMe, kOther, {kOther}, {kOther}, false, false,
       nullptr},
      {"another user's module in a sticky folder of the caller's", kMe, kMe, {kMe, kMine, 01777}, {kOther}, false, false,
       kShared},
      {"root's folder and module its own group may write", kMe, kMe, {kMe, kRootGroup, 0775},
       {kMe, kRootGroup, 0775}, false, false, rootGroup},
      {"a folder a group of several accounts may write", kMe, kMe, {kMe, kNoGroup, 0775}, {}, false, false, kOpenFolder},
      {"a module a group of several accounts may write", kMe, kMe, {}, {kMe, kNoGroup, 0664}, false, false, kWritable},
      {"a folder a group the system does not know may write", kMe, kMe, {kMe, kUnknown, 0775}, {}, false, false,
       kOpenFolder},
      {"root's module in root's folder, for another caller", kOther, kOther, {}, {}, false, false, nullptr},
      {"a third user's module, for another caller", kOther, kOther, {}, {kThird}, false, false, kUntrusted},
      {"the caller's own folder a group of several accounts may write", kOther, kOther, {kOther, kNoGroup, 0775},
       {kOther}, false, false, kOpenFolder},
      {"the caller's module its access list lets another user write", kMe, kMe, {}, {}, false, false, kWritable, 7},
      {"the caller's module its access list lets another user only read", kMe, kMe, {}, {}, false, false, nullptr, 4},
      {"the caller's folder its access list lets another user only enter and read", kMe, kMe, {}, {}, false, false,
       nullptr, 5, true},
  };
  // Every row judges a module in the test's own folders, which an owner no one can name on the
  // way would refuse whatever the row.
  TORQ_NEED_RIGHT("named-owners", torqtest::WhyOwnersUnnamed());
  const bool others = torqtest::WhyNotOtherUsers().empty();
  int skipped = 0;
  for (const TrustRow& row : rows) {
    SCOPED_TRACE(row.what);
    if (NeedsOtherUsers(row) && !others) {
      ++skipped;
      continue;
    }
    const torqtest::OwnScratchFolder folder("torq_trust");
    const std::string& dir = folder.Path();
    ASSERT_FALSE(dir.empty());
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string top = row.belowOther ? dir + "/a" : dir;
    if (row.belowOther) fs::create_directory(top);
    const std::string d = top + "/d";
    fs::create_directory(d);
    std::ofstream(d + "/m.so") << "code\n";
    Put(d + "/m.so", row.file);
    Put(d, row.folder);
    // Given away last: the test may not make entries in another user's folder (without
    // CAP_DAC_OVERRIDE, root may not either).
    if (row.belowOther) Put(top, {kOther});
    if (row.listed != 0 && !ListOther(row.listOnFolder ? d : d + "/m.so", row.listed)) {
      ++skipped;
      continue;
    }
    if (row.throughLink) {
      ASSERT_EQ(symlink("d", (dir + "/l").c_str()), 0);
      Put(dir + "/l", {kOther});
    }
    const std::string name = row.belowOther ? "m.so" : row.throughLink ? dir + "/l/m.so" : d + "/m.so";
    const std::string reason = JudgedBy(row.caller, Uid(row.starter), row.belowOther ? d : dir, name);
    if (row.refusal == nullptr) {
      EXPECT_EQ(reason, "");
    } else {
      EXPECT_NE(reason.find(row.refusal), std::string::npos) << reason;
    }
  }
  if (skipped > 0) {
    std::printf("%d rows skipped: they need to give files to other users and to judge as them (%s), or access "
                "lists\n", skipped, others ? "it may" : torqtest::WhyNotOtherUsers().c_str());
  }
}

// A group is its owner's own only when nobody else can be in it. Each case changes one fact of
// a user-private group.
TEST(ProgramTrust, AGroupIsItsOwnersOwnOnlyWhenNobodyElseCanBeInIt) {
  struct Case {
    const char* what;
    void (*change)(torq::OwnerFacts& user, gid_t& group, torq::GroupFacts& facts);
    bool own;
  };
  const Case cases[] = {
      {"the user's private group", [](torq::OwnerFacts&, gid_t&, torq::GroupFacts&) {}, true},
      {"its member list names the user", [](torq::OwnerFacts&, gid_t&, torq::GroupFacts& g) { g.members = {"alice"}; },
       true},
      {"its member list names another",
       [](torq::OwnerFacts&, gid_t&, torq::GroupFacts& g) { g.members = {"alice", "bob"}; }, false},
      {"another account has it as its primary group",
       [](torq::OwnerFacts&, gid_t&, torq::GroupFacts& g) { g.primaryOf.push_back(1001); }, false},
      {"it bears another name", [](torq::OwnerFacts&, gid_t&, torq::GroupFacts& g) { g.name = "staff"; }, false},
      {"it is not the user's primary group", [](torq::OwnerFacts& u, gid_t&, torq::GroupFacts&) { u.primary = 100; },
       false},
      {"the database does not know the group", [](torq::OwnerFacts&, gid_t&, torq::GroupFacts& g) { g.known = false; },
       false},
      {"the database does not know the user", [](torq::OwnerFacts& u, gid_t&, torq::GroupFacts&) { u.known = false; },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    torq::OwnerFacts user;
    user.known = true;
    user.name = "alice";
    user.primary = 1000;
    gid_t group = 1000;
    torq::GroupFacts facts;
    facts.known = true;
    facts.name = "alice";
    facts.primaryOf = {1000};
    c.change(user, group, facts);
    EXPECT_EQ(torq::PrivateGroup(1000, user, group, facts), c.own);
  }
}

}  // namespace
