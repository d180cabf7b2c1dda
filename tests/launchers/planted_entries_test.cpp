// Entries another user planted where the programs write or find what they start: in a shared
// (sticky, world-writable) folder, or one any user may write, each road refuses the entry with a
// line naming it and the rule, writes nothing through it and starts nothing. The same holds for a
// torq4 others could change (the file, or the folder it stands in, writable by others) and for
// a script in torq4's place.
#include <dlfcn.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "btrfs_mount.h"
#include "child_process.h"
#include "launcher_test_util.h"
#include "machine_needs.h"
#include "rights.h"
#include "support/files/program_trust.h"

using launchertest::BinFile;
using launchertest::ReadText;
using launchertest::Scratch;

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOther = 65534;

struct Outcome {
  int status = -1;     // the exit status
  std::string output;  // what the program printed, or its log
};

// `text` as one word of the shell, whatever it holds (a blank in a checkout's path).
std::string Word(const std::string& text) {
  std::string word(1, '\'');
  for (const char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + '\'';
}

// Runs `command` in a shell that ends with the test, under a time limit; its output to `out`.
Outcome Shell(const std::string& command, const std::string& out) {
  const int status = torqtest::RunShellTied(command, 60, out);
  return {status, ReadText(out)};
}

// libtorqupex.so loaded from `library` by a child of the test (under a time limit) in the folder
// `folder`, with PATH `path`, as the user `caller` (uid and group; the test's own by default):
// torqupc's result (13 for the tagged EACCES) and the log it wrote.
Outcome Torqupc(const std::string& library, const std::string& folder, const std::string& path,
                uid_t caller = ::geteuid()) {
  const pid_t pid = torqtest::ForkTiedToTest();
  if (pid == 0) {
    ::alarm(60);
    if (caller != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setresgid(caller, caller, caller) != 0 ||
                                  ::setresuid(caller, caller, caller) != 0)) {
      ::_exit(4);
    }
    torqtest::TieToTest();
    ::setenv("PATH", path.c_str(), 1);
    if (::chdir(folder.c_str()) != 0) ::_exit(2);
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto call = handle ? reinterpret_cast<std::int32_t (*)(const char*)>(::dlsym(handle, "torqupc")) : nullptr;
    if (!call) ::_exit(3);
    const std::int32_t rc = call("mode=adc");
    ::_exit(rc == 0x0F000000 + EACCES ? 13 : rc == 0 ? 0 : 1);
  }
  return {torqtest::ExitCode(torqtest::WaitAtMost(pid, 90)), ReadText(folder + "/torq4.log")};
}

// `name` made another user's (the entry itself, a link not followed).
void GiveAway(const std::string& name) { ASSERT_EQ(::lchown(name.c_str(), kOther, kOther), 0) << name; }

void LinkAway(const std::string& target, const std::string& name) {
  ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0) << name;
  GiveAway(name);
}

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

TEST(PlantedEntries, AreRefusedWithNothingWrittenAndNothingStarted) {
  TORQ_NEED_RIGHT("named-owners", torqtest::WhyOwnersUnnamed());
  TORQ_NEED_RIGHT("other-users", torqtest::WhyNotOtherUsers());  // to make entries as another user
  struct Road {
    const char* what;
    // Plants the entry in the shared folder `s` (its own folder "mine" holds the caller's files)
    // and runs the road: what it printed or logged.
    std::function<Outcome(const std::string& s)> run;
    const char* named;  // the entry the refusal line names, beneath `s`
    int status;         // the exit status of a refusal
  };
  const std::string torq4 = BinFile("torq4");
  const Road roads[] = {
      {"registry: XDG_CONFIG_HOME's folder a link",
       [&](const std::string& s) {
         LinkAway(s + "/mine", s + "/torq");
         return Shell("env -u HOME XDG_CONFIG_HOME=" + Word(s) + " " + Word(torq4) + " /reg", s + "/../out.txt");
       },
       "torq/registry", 13},
      {"registry: $HOME/.config a link",
       [&](const std::string& s) {
         LinkAway(s + "/mine", s + "/.config");
         return Shell("env -u XDG_CONFIG_HOME HOME=" + Word(s) + " " + Word(torq4) + " /reg", s + "/../out.txt");
       },
       ".config/torq/registry", 13},
      {"registry: the file itself a link in a shared folder",
       [&](const std::string& s) {
         fs::create_directory(s + "/torq");
         ::chmod((s + "/torq").c_str(), 01777);
         std::ofstream(s + "/mine/kept.dat") << "the caller's\n";
         LinkAway(s + "/mine/kept.dat", s + "/torq/registry");
         return Shell("env -u HOME XDG_CONFIG_HOME=" + Word(s) + " " + Word(torq4) + " /reg", s + "/../out.txt");
       },
       "torq/registry", 13},
      {"torqcmd: torq4 beside it",
       [](const std::string& s) {
         fs::copy_file(BinFile("torqcmd"), s + "/torqcmd");
         fs::copy_file(BinFile("torq4_stand_in"), s + "/torq4");
         GiveAway(s + "/torq4");
         return Shell("cd / && STANDIN_RECORD=" + Word(s + "/record.txt") + " " + Word(s + "/torqcmd") + " mode=adc",
                      s + "/../out.txt");
       },
       "torq4", 13},
      {"torqcmd: torq4 a link beside it to the caller's own program",
       [](const std::string& s) {
         fs::copy_file(BinFile("torqcmd"), s + "/torqcmd");
         fs::copy_file(BinFile("torq4_stand_in"), s + "/mine/torq4");
         LinkAway(s + "/mine/torq4", s + "/torq4");
         return Shell("cd / && STANDIN_RECORD=" + Word(s + "/record.txt") + " " + Word(s + "/torqcmd") + " mode=adc",
                      s + "/../out.txt");
       },
       "torq4", 13},
      {"libtorqupex: torq4 beside it",
       [](const std::string& s) {
         fs::copy_file(BinFile("libtorqupex.so"), s + "/libtorqupex.so");
         fs::copy_file(BinFile("torq4_stand_in"), s + "/torq4");
         GiveAway(s + "/torq4");
         ::setenv("STANDIN_RECORD", (s + "/record.txt").c_str(), 1);
         return Torqupc(s + "/libtorqupex.so", s, "/nonexistent");
       },
       "torq4", 13},
      {"libtorqupex: torq4 on PATH",
       [](const std::string& s) {
         fs::create_directory(s + "/lib");
         fs::copy_file(BinFile("libtorqupex.so"), s + "/lib/libtorqupex.so");
         fs::copy_file(BinFile("torq4_stand_in"), s + "/torq4");
         GiveAway(s + "/torq4");
         ::setenv("STANDIN_RECORD", (s + "/record.txt").c_str(), 1);
         return Torqupc(s + "/lib/libtorqupex.so", s + "/lib", "/nonexistent:" + s);
       },
       "torq4", 13},
      {"libtorqupex: torq4 on PATH in a folder any user may write (not sticky)",
       [](const std::string& s) {
         fs::create_directory(s + "/lib");
         fs::create_directory(s + "/open");
         ::chmod((s + "/open").c_str(), 0777);
         fs::copy_file(BinFile("libtorqupex.so"), s + "/lib/libtorqupex.so");
         fs::copy_file(BinFile("torq4_stand_in"), s + "/open/torq4");
         GiveAway(s + "/open/torq4");
         ::setenv("STANDIN_RECORD", (s + "/record.txt").c_str(), 1);
         return Torqupc(s + "/lib/libtorqupex.so", s + "/lib", s + "/open");
       },
       "open/torq4", 13},
      {"torqinit: torqmsg.dat a link to the caller's file",
       [](const std::string& s) {
         fs::copy_file(BinFile("torqinit"), s + "/torqinit");
         std::ofstream(s + "/mine/kept.dat") << "the caller's\n";
         LinkAway(s + "/mine/kept.dat", s + "/torqmsg.dat");
         return Shell("cd / && " + Word(s + "/torqinit"), s + "/../out.txt");
       },
       "torqmsg.dat", 1},
      {"torqinit: torqdef.dat a file",
       [](const std::string& s) {
         fs::copy_file(BinFile("torqinit"), s + "/torqinit");
         std::ofstream(s + "/torqdef.dat") << "theirs\n";
         GiveAway(s + "/torqdef.dat");
         return Shell("cd / && " + Word(s + "/torqinit"), s + "/../out.txt");
       },
       "torqdef.dat", 1},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    Scratch scratch;
    ASSERT_FALSE(scratch.Dir().empty());
    const std::string s = scratch.Path("shared");
    fs::create_directory(s);
    ASSERT_EQ(::chmod(s.c_str(), 01777), 0);
    fs::create_directory(s + "/mine");
    ASSERT_EQ(::chmod((s + "/mine").c_str(), 0700), 0);
    const Outcome o = road.run(s);
    ::unsetenv("STANDIN_RECORD");
    const std::string planted = s + "/" + road.named;
    EXPECT_EQ(o.status, road.status) << o.output;
    EXPECT_NE(o.output.find("*ERROR* " + s + "/" + road.named + ": another user's"), std::string::npos) << o.output;
    EXPECT_FALSE(fs::exists(s + "/record.txt")) << "started";
    // Nothing written through the planted entry, nor in its place.
    for (const std::string& name : Listing(s + "/mine")) EXPECT_TRUE(name == "torq4" || name == "kept.dat") << name;
    if (fs::exists(s + "/mine/kept.dat")) {
      EXPECT_EQ(ReadText(s + "/mine/kept.dat"), "the caller's\n");
    }
    std::string entry = planted;
    while (!fs::is_symlink(entry) && !fs::exists(entry)) entry = fs::path(entry).parent_path().string();
    struct stat info {};
    ASSERT_EQ(::lstat(entry.c_str(), &info), 0) << entry;
    EXPECT_EQ(info.st_uid, kOther) << entry;
    if (S_ISREG(info.st_mode) && road.status == 1) {
      EXPECT_EQ(ReadText(entry), "theirs\n");
    }
  }
}

// A torq4 that someone the run does not trust could change before it starts, or a script in its
// place, is not started by either launcher: torqcmd ends with 13, libtorqupex returns 13 tagged
// (0x0F00000D) and logs the line. Trusted are root, the caller and the launcher's owner (who can
// change what runs already): the caller's own program in its own folder starts, and so does
// another user's install run by root, all of it that user's. A group counts as other users
// unless it is its owner's own.
TEST(StartedPrograms, ATorq4OthersCouldChangeOrAScriptIsNotStarted) {
  TORQ_NEED_RIGHT("named-owners", torqtest::WhyOwnersUnnamed());
  const char* const kWritable = "a program or module other users can write is not started or loaded";
  const char* const kOpenFolder = "a program or module in a folder other users can write (not sticky)";
  const char* const kScript = "a script (\"#!\"), not a compiled program, is not started";
  const char* const kUntrusted =
      "a program or module, or a folder or link on its way, that belongs to someone other than root, the caller";
  // Whose the folder, the launcher and torq4 are: the caller's, or (where the test may act as
  // other users) another user's.
  enum Owners { kMine, kTorq4Theirs, kAllTheirs, kSharedGroup };
  struct Case {
    const char* what;
    bool library;         // libtorqupex, else torqcmd
    mode_t folderMode;    // of the folder holding the launcher and torq4
    mode_t fileMode;      // of torq4
    bool script;          // torq4 a shell script, else the stand-in
    const char* refusal;  // the rule's words, or null when it starts
    Owners owners = kMine;
  };
  const bool ownGroup = torq::OwnersOwnGroup(::geteuid(), ::getegid());
  const Case cases[] = {
      {"torqcmd: torq4 any user may write", false, 0700, 0777, false, kWritable},
      {"libtorqupex: torq4 its group may write", true, 0700, 0775, false, ownGroup ? nullptr : kWritable},
      {"torqcmd: in a folder any user may write", false, 0777, 0755, false, kOpenFolder},
      {"libtorqupex: in a folder its group may write", true, 0770, 0755, false, ownGroup ? nullptr : kOpenFolder},
      // Only the others' bit: the rows above that let any user write let the group write too,
      // and a caller whose group is not its own is refused on that bit first.
      {"libtorqupex: torq4 only other users may write", true, 0700, 0757, false, kWritable},
      {"torqcmd: in a folder only other users may write", false, 0757, 0755, false, kOpenFolder},
      {"torqcmd: a script", false, 0700, 0755, true, kScript},
      {"libtorqupex: a script", true, 0700, 0755, true, kScript},
      {"torqcmd: the caller's own program", false, 0755, 0755, false, nullptr},
      {"libtorqupex: the caller's own program", true, 0755, 0755, false, nullptr},
      {"torqcmd: another user's torq4 beside the caller's", false, 0755, 0755, false, kUntrusted, kTorq4Theirs},
      {"libtorqupex: another user's torq4 beside the caller's", true, 0755, 0755, false, kUntrusted, kTorq4Theirs},
      {"torqcmd: another user's install, all of it theirs", false, 0755, 0755, false, nullptr, kAllTheirs},
      {"libtorqupex: another user's install, all of it theirs", true, 0755, 0755, false, nullptr, kAllTheirs},
      {"torqcmd: in a folder a group of several accounts may write", false, 0775, 0755, false, kOpenFolder, kSharedGroup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.owners != kMine && !torqtest::WhyNotOtherUsers().empty()) continue;  // another user's files
    Scratch scratch;
    ASSERT_FALSE(scratch.Dir().empty());
    ASSERT_EQ(::chmod(scratch.Dir().c_str(), 0755), 0);
    const std::string s = scratch.Path("f"), record = scratch.Path("record.txt");
    const std::string launcher = s + (c.library ? "/libtorqupex.so" : "/torqcmd");
    fs::create_directory(s);
    ASSERT_EQ(::chmod(s.c_str(), c.folderMode), 0);
    fs::copy_file(BinFile(c.library ? "libtorqupex.so" : "torqcmd"), launcher);
    if (c.script) {
      std::ofstream(s + "/torq4") << "#!/bin/sh\necho started > \"$STANDIN_RECORD\"\n";
    } else {
      fs::copy_file(BinFile("torq4_stand_in"), s + "/torq4");
    }
    ASSERT_EQ(::chmod((s + "/torq4").c_str(), c.fileMode), 0);
    if (c.owners == kTorq4Theirs || c.owners == kAllTheirs) GiveAway(s + "/torq4");
    if (c.owners == kAllTheirs) {
      GiveAway(s);
      GiveAway(launcher);
    }
    if (c.owners == kSharedGroup) {
      ASSERT_EQ(::chown(s.c_str(), 0, kOther), 0);
    }
    Outcome o;
    if (c.library) {
      ::setenv("STANDIN_RECORD", record.c_str(), 1);
      o = Torqupc(launcher, s, "/nonexistent");
      ::unsetenv("STANDIN_RECORD");
    } else {
      o = Shell("cd / && STANDIN_RECORD=" + Word(record) + " " + Word(launcher) + " mode=adc", scratch.Path("out.txt"));
    }
    if (c.refusal != nullptr) {
      EXPECT_EQ(o.status, 13) << o.output;
      EXPECT_NE(o.output.find("*ERROR* " + s + "/torq4: " + c.refusal), std::string::npos) << o.output;
      EXPECT_FALSE(fs::exists(record)) << "started";
    } else {
      EXPECT_EQ(o.status, 0) << o.output;
      EXPECT_TRUE(fs::exists(record)) << "not started";
    }
  }
}

// On btrfs (as Fedora lays out /home) the device a mapping shows is the file system's, the one
// stat shows the subvolume's: the owner of the launcher is found all the same, so another user
// (root, or a user who is neither) runs an install that is all its owner's there.
TEST(StartedPrograms, AnInstallOnABtrfsSubvolumeStartsForAnotherUser) {
  TORQ_NEED_RIGHT("named-owners", torqtest::WhyOwnersUnnamed());
  TORQ_NEED_RIGHT("other-users", torqtest::WhyNotOtherUsers());
  TORQ_NEED_RIGHT("mount", torqtest::WhyNoMount());
  constexpr uid_t kCaller = 4242;
  Scratch scratch;
  ASSERT_FALSE(scratch.Dir().empty());
  ASSERT_EQ(::chmod(scratch.Dir().c_str(), 0755), 0);
  const std::string mount = scratch.Path("mnt");
  const torqtest::BtrfsMount btrfs(scratch.Path("btrfs.img"), mount, scratch.Path("btrfs.log"));
  // A step cut short (a signal, the time limit) fails: only a machine without btrfs skips.
  ASSERT_FALSE(btrfs.Interrupted()) << btrfs.Why();
  if (!btrfs.Mounted()) TORQ_NEED_OR_SKIP("btrfs", "no btrfs loop mount here: " + btrfs.Why());
  ASSERT_EQ(btrfs.MakeSubvolume("home"), 0);
  // The install is its owner's alone, whatever the umask: no one else may write any of it.
  const std::string install = mount + "/home/inst";
  fs::create_directory(install);
  for (const char* name : {"torqcmd", "libtorqupex.so"}) fs::copy_file(BinFile(name), install + "/" + name);
  fs::copy_file(BinFile("torq4_stand_in"), install + "/torq4");
  for (const char* name : {"", "/torqcmd", "/libtorqupex.so", "/torq4"}) {
    ASSERT_EQ(::chmod((install + name).c_str(), 0755), 0) << name;
    GiveAway(install + name);
  }
  for (const uid_t caller : {uid_t{0}, kCaller}) {
    // Each caller's own folder, for the records and the log: only its owner need write there.
    const std::string own = scratch.Path("own-" + std::to_string(caller));
    fs::create_directory(own);
    ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
    ASSERT_EQ(::chown(own.c_str(), caller, caller), 0);
    for (const bool library : {false, true}) {
      SCOPED_TRACE(std::string(library ? "libtorqupex" : "torqcmd") + " run by uid " + std::to_string(caller));
      const std::string record = own + (library ? "/record-library.txt" : "/record-torqcmd.txt");
      Outcome o;
      if (library) {
        ::setenv("STANDIN_RECORD", record.c_str(), 1);
        o = Torqupc(install + "/libtorqupex.so", own, "/nonexistent", caller);
        ::unsetenv("STANDIN_RECORD");
      } else {
        // The change of user would untie the run from the test: setpriv ties it again.
        const std::string as = caller == 0 ? "" : "setpriv --pdeathsig keep --reuid=" + std::to_string(caller) +
                                                      " --regid=" + std::to_string(caller) + " --clear-groups ";
        o = Shell("cd / && STANDIN_RECORD=" + Word(record) + " " + as + Word(install + "/torqcmd") + " mode=adc",
                  scratch.Path("out.txt"));
      }
      EXPECT_EQ(o.status, 0) << o.output;
      EXPECT_TRUE(fs::exists(record)) << "not started";
    }
  }
}
