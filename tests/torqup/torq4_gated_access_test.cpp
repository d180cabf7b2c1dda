// Kinds of access besides inputs and outputs meet the name gate too: the message file, the code
// table and the key-management exit module. In a sticky, world-writable folder another user's
// link or FIFO steers none of them: 13, with the name and the rule in words, before anything of
// the file is looked at. No such file makes a run wait. "Another user" is nobody where the test
// may act as another user (root); the cases that need one skip otherwise, and those that load a
// module skip where an owner on its way cannot be named (a user namespace's root).
#include <sys/stat.h>

#include "support/files/program_trust.h"
#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

class Torq4GatedAccess : public Torq4 {
 protected:
  void SetUp() override {
    Torq4::SetUp();
    if (HasFatalFailure()) return;
    KeepOthersFromWriting();
    fs::create_directories(P("S"));
    ASSERT_EQ(chmod(P("S").c_str(), 01777), 0);
    WriteFile(P("H/in.txt"), "an input\n");
    WriteFile(P("H/.bashrc"), "root's own settings\n");
  }

  // Runs torq4 in the test folder for at most `limitSeconds`: its status (1009 when it had to
  // be killed) and its messages.
  RunResult RunLimited(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                       int limitSeconds = 20) {
    static int runs = 0;
    const std::string tag = std::to_string(++runs);
    RunResult r;
    r.status = Wait(Start(args, tag, env), limitSeconds);
    r.err = ReadFile(P(".err-" + tag));
    fs::remove(P(".err-" + tag));
    return r;
  }

  std::string Module() const { return fs::absolute("torqkme_test.so").string(); }

  // What a refusal by rule shows: the name with the rule's words, and the system's text for 13.
  static void ExpectRefusal(const RunResult& r, const std::string& name) {
    EXPECT_EQ(r.status, 13) << r.err;
    EXPECT_NE(r.err.find("*ERROR* " + name + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("13: Permission denied"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("unknown"), std::string::npos) << r.err;
  }
};

// Another user's link or FIFO as the message file, by every keyword that names one, is a message
// file that cannot be opened: a line names it with the rule, the messages stay on standard
// error, nothing is appended to the file the link leads to, no run waits for a reader, and the
// run goes on to its own end. The caller's own link there is followed.
TEST_F(Torq4GatedAccess, MessageFilesKeepTheStickyFolderRules) {
  TORQ_NEED_RIGHT("other-users", torqtest::WhyNotOtherUsers());  // to make a link and a FIFO as another user
  const std::string target = S("H/.bashrc"), entry = S("S/torq.log");
  for (const char* keyword : {"logfile", "messages", "msgfile", "message_file"}) {
    for (const bool fifo : {false, true}) {
      SCOPED_TRACE(std::string(keyword) + (fifo ? " FIFO" : " link"));
      fs::remove(entry);
      ASSERT_TRUE(AsNobody([&] {
        return fifo ? mkfifo(entry.c_str(), 0666) == 0 && chmod(entry.c_str(), 0666) == 0
                    : symlink(target.c_str(), entry.c_str()) == 0;
      }));
      const RunResult r =
          RunLimited({"compress", "torqin=H/in.txt", "torqfile=H/o.tq", std::string(keyword) + "=S/torq.log"});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.err.find("*ERROR* S/torq.log: another user's "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("torqin=H/in.txt"), std::string::npos) << r.err;
      EXPECT_EQ(ReadFile(P("H/.bashrc")), "root's own settings\n");
      EXPECT_TRUE(fs::exists(P("H/o.tq")));
      fs::remove(P("H/o.tq"));
    }
  }
  fs::remove(entry);
  ASSERT_EQ(symlink(S("H/mine.log").c_str(), S("S/mine.log").c_str()), 0);
  const RunResult r = RunLimited({"compress", "torqin=H/in.txt", "torqfile=H/o.tq", "logfile=S/mine.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ReadFile(P("H/mine.log")).find("compress"), std::string::npos);
}

// A FIFO nobody reads, as the message file, holds no run: the messages stay where they were.
TEST_F(Torq4GatedAccess, AMessageFifoWithoutAReaderHoldsNoRun) {
  ASSERT_EQ(mkfifo(P("m.fifo").c_str(), 0600), 0);
  for (const char* keyword : {"logfile", "messages", "msgfile", "message_file"}) {
    SCOPED_TRACE(keyword);
    const RunResult r = RunLimited(
        {"compress", "torqin=H/in.txt", "torqfile=H/o.tq", std::string(keyword) + "=m.fifo", "show=error"}, {}, 10);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(P("H/o.tq")));
    fs::remove(P("H/o.tq"));
  }
}

// A code table through another user's link is refused before anything of it is examined:
// whatever its size, 13 with the name and the rule, no size check, and no code shown as a
// message number.
TEST_F(Torq4GatedAccess, ACodeTableMeetsTheGateFirst) {
  TORQ_NEED_RIGHT("other-users", torqtest::WhyNotOtherUsers());  // to make a link as another user
  for (const std::size_t size : {768u, 256u, 512u}) {
    SCOPED_TRACE(size);
    const std::string table = S("H/table.bin"), entry = S("S/ct");
    WriteFile(table, std::string(size, 'x'));
    fs::remove(entry);
    ASSERT_TRUE(AsNobody([&] { return symlink(table.c_str(), entry.c_str()) == 0; }));
    const RunResult r =
        RunLimited({"compress", "torqin=H/in.txt", "torqfile=H/o.tq", "translate=tab1", "codetable=S/ct", "show=error"});
    ExpectRefusal(r, "S/ct");
    EXPECT_EQ(r.err.find("size not 256 or 512"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("*ERROR*251658253"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(P("H/o.tq")));
  }
}

// The key-management exit is loaded from the file the gate opened: another user's link to a
// module is refused with 13 and the name, and the module never runs. The caller's own link
// there loads it.
TEST_F(Torq4GatedAccess, AnExitModuleIsLoadedOnlyAsTheGateAllows) {
  TORQ_NEED_RIGHT("named-owners", torqtest::WhyOwnersUnnamed());
  TORQ_NEED_RIGHT("other-users", torqtest::WhyNotOtherUsers());  // to make a link as another user
  const std::string module = Module(), entry = S("S/km.so"), log = S("kme.log");
  ASSERT_TRUE(AsNobody([&] { return symlink(module.c_str(), entry.c_str()) == 0; }));
  const std::vector<std::string> env{"TORQKME_LOG=" + log};
  RunResult r = RunLimited({"compress", "torqin=H/in.txt", "torqfile=H/o.tq", "kmdll=S/km.so", "kmparam=x"}, env);
  ExpectRefusal(r, "S/km.so");
  EXPECT_FALSE(fs::exists(log));
  EXPECT_FALSE(fs::exists(P("H/o.tq")));
  ASSERT_EQ(symlink(module.c_str(), S("S/mine.so").c_str()), 0);
  r = RunLimited({"compress", "torqin=H/in.txt", "torqfile=H/o.tq", "kmdll=S/mine.so", "kmparam=x"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(log), "-1\n1\n");
}

// A module is loaded through the folder it was found in, so what it finds beside itself
// ($ORIGIN) comes along: typed with a full or a relative folder, or reached by one's own link
// from another folder (the folder the file stands in counts).
TEST_F(Torq4GatedAccess, AnExitModuleFindsTheLibrariesBesideIt) {
  TORQ_NEED_RIGHT("named-owners", torqtest::WhyOwnersUnnamed());
  fs::create_directories(P("mod"));
  fs::copy_file("torqkme_origin.so", P("mod/km.so"));
  fs::copy_file("libtorq_test_origin_dep.so", P("mod/libtorq_test_origin_dep.so"));
  fs::create_symlink(S("mod/km.so"), P("linked.so"));
  const std::string log = S("kme.log");
  for (const std::string& module : {S("mod/km.so"), std::string("mod/km.so"), std::string("./linked.so")}) {
    SCOPED_TRACE(module);
    fs::remove(log);
    const RunResult r = RunLimited({"compress", "torqin=H/in.txt", "torqfile=H/o.tq", "kmdll=" + module, "kmparam=x",
                                    "show=error"},
                                   {"TORQKME_LOG=" + log});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(log), "-1\n1\n");
  }
}

// A module runs inside the run, with the run's rights: it is loaded only where no one but those
// the run trusts (root, the caller, the owner of torq4) may have put it or may change it before
// the load. Refused: 13, the name with the rule, and nothing of the module runs; the caller's
// own module in its own folder, or in a shared (sticky) folder, loads.
struct ModuleRow {
  const char* what;
  const char* folder;   // beneath the test folder ("S" the shared one)
  mode_t folderMode;    // of its first part; a part beneath it is 0755
  mode_t fileMode;
  bool theirs;          // the module belongs to another user (uid 65534)
  const char* refusal;  // the rule's words, or null when it loads
  bool folderTheirs = false;  // its first part belongs to another user
  bool sharedGroup = false;   // its first part's group is nogroup, which several accounts have
};
constexpr const char* kOthersModule = "another user's program, or a link or folder on its way, in a shared or world-writable";
constexpr const char* kUntrustedModule =
    "a program or module, or a folder or link on its way, that belongs to someone other than root, the caller";
constexpr const char* kOpenModuleFolder = "a program or module in a folder other users can write (not sticky)";
constexpr const char* kWritableModule = "a program or module other users can write is not started or loaded";

class Torq4ModuleRule : public Torq4GatedAccess {
 protected:
  // Puts the module as `row` says and runs a compress with it as the key exit.
  void ExpectRow(const ModuleRow& row) {
    SCOPED_TRACE(row.what);
    const std::string log = S("kme.log");
    const std::string name = std::string(row.folder) + "/km" + std::to_string(++modules_) + ".so";
    const std::string first = P(fs::path(row.folder).begin()->string());
    fs::create_directories(P(row.folder));
    ASSERT_EQ(chmod(P(row.folder).c_str(), 0755), 0);
    ASSERT_EQ(chmod(first.c_str(), row.folderMode), 0);
    fs::copy_file(Module(), P(name));
    ASSERT_EQ(chmod(P(name).c_str(), row.fileMode), 0);
    if (row.theirs) {
      ASSERT_EQ(chown(P(name).c_str(), kNobody, kNobody), 0);
    }
    if (row.folderTheirs || row.sharedGroup) {
      ASSERT_EQ(chown(first.c_str(), row.folderTheirs ? kNobody : geteuid(), row.sharedGroup ? kNobody : getegid()), 0);
    }
    fs::remove(log);
    const RunResult r = RunLimited({"compress", "torqin=H/in.txt", "torqfile=H/o.tq", "kmdll=" + name, "kmparam=x"},
                                   {"TORQKME_LOG=" + log});
    if (row.refusal != nullptr) {
      ExpectRefusal(r, name);
      EXPECT_NE(r.err.find(row.refusal), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(log));
      EXPECT_FALSE(fs::exists(P("H/o.tq")));
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(ReadFile(log), "-1\n1\n");
    }
    fs::remove(P("H/o.tq"));
  }

 private:
  int modules_ = 0;
};

// The caller's group counts as other users unless it is the caller's own (a user-private group,
// as root's is and as Fedora, RHEL and Ubuntu give every user).
TEST_F(Torq4ModuleRule, AModuleTheCallerLeftOpenToOthersIsNotLoaded) {
  TORQ_NEED_RIGHT("named-owners", torqtest::WhyOwnersUnnamed());
  const bool ownGroup = torq::OwnersOwnGroup(geteuid(), getegid());
  const ModuleRow rows[] = {
      {"the caller's module in a folder any user may write, not sticky", "open", 0777, 0755, false, kOpenModuleFolder},
      {"the caller's module in a folder its group may write", "group", 0775, 0755, false,
       ownGroup ? nullptr : kOpenModuleFolder},
      {"the caller's module behind a folder any user may write", "open2/inner", 0777, 0755, false, kOpenModuleFolder},
      {"the caller's module any user may write", "own1", 0755, 0666, false, kWritableModule},
      {"the caller's module its group may write", "own2", 0755, 0775, false, ownGroup ? nullptr : kWritableModule},
      // Only the others' bit: the rows above that let any user write let the group write too,
      // and a caller whose group is not its own is refused on that bit first.
      {"the caller's module in a folder only other users may write", "others", 0757, 0755, false, kOpenModuleFolder},
      {"the caller's module only other users may write", "own4", 0755, 0646, false, kWritableModule},
      {"the caller's module in its own folder", "own3", 0755, 0755, false, nullptr},
      {"the caller's module in a shared folder", "S", 01777, 0644, false, nullptr},
  };
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  for (const ModuleRow& row : rows) ExpectRow(row);
}

// Another user's module, or the caller's behind another user's folder, is not loaded even
// with mode bits that let no one else write.
TEST_F(Torq4ModuleRule, AModuleAnotherUserCanChangeIsNotLoaded) {
  TORQ_NEED_RIGHT("named-owners", torqtest::WhyOwnersUnnamed());
  TORQ_NEED_RIGHT("other-users", torqtest::WhyNotOtherUsers());  // to give files to another user (uid 65534)
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const ModuleRow rows[] = {
      {"another user's module in a shared folder", "S", 01777, 0755, true, kOthersModule},
      {"another user's module in the caller's folder", "mine", 0755, 0755, true, kUntrustedModule},
      {"the caller's module in another user's folder", "theirs", 0755, 0755, false, kUntrustedModule, true},
      {"the caller's module in a folder a group of several accounts may write", "staff", 0775, 0755, false,
       kOpenModuleFolder, false, true},
  };
  for (const ModuleRow& row : rows) ExpectRow(row);
}

// A module name that stands for a FIFO holds no run: it cannot be loaded (40), at once.
TEST_F(Torq4GatedAccess, AnExitModuleThatIsAFifoHoldsNoRun) {
  TORQ_NEED_RIGHT("named-owners", torqtest::WhyOwnersUnnamed());
  ASSERT_EQ(mkfifo(P("km.so").c_str(), 0600), 0);
  const RunResult r = RunLimited(
      {"compress", "torqin=H/in.txt", "torqfile=H/o.tq", "kmdll=" + S("km.so"), "kmparam=x", "show=error"}, {}, 10);
  EXPECT_EQ(r.status, 40) << r.err;
  EXPECT_NE(r.err.find("TKME DLL: "), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(P("H/o.tq")));
}

// A module not found by a name without a folder (the system's loader looks for it) is named
// with the loader's reason.
TEST_F(Torq4GatedAccess, AModuleNotFoundIsNamedWithTheLoadersReason) {
  const RunResult r = RunLimited(
      {"compress", "torqin=H/in.txt", "torqfile=H/o.tq", "kmdll=torq_no_such_module.so", "kmparam=x", "show=error"});
  EXPECT_EQ(r.status, 40) << r.err;
  EXPECT_NE(r.err.find("*ERROR* torq_no_such_module.so: cannot open shared object file: No such file or directory "
                       "(a name without a folder is looked for by the system's loader along its search path)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(P("H/o.tq")));
}

}  // namespace
}  // namespace torq4test
