// Shared folders and runs side by side: in a sticky, world-writable folder another user's link
// or file does not steer what a run writes; two runs at once on one container end as the same
// two runs one after the other would; a run that waits for another says so, and one killed
// while it waits leaves nothing behind. The tests that make files as another user need root
// (CI runs as root); they skip otherwise.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <functional>

#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

using Torq4SharedFolders = Torq4;

// Another user's link or regular file in a sticky, world-writable folder is neither followed
// nor replaced nor appended to: 13, with the name, and nothing written. The caller's own link
// and file there, and another user's link in a folder that is not sticky, work as before.
TEST_F(Torq4SharedFolders, AnotherUsersEntryInAStickyFolderIsRefused) {
  TORQ_NEED_RIGHT("other-users", torqtest::WhyNotOtherUsers());  // to make files as another user
  WriteFile(P("priv/keep.txt"), "root only\n");
  ASSERT_EQ(chmod(P("priv/keep.txt").c_str(), 0600), 0);
  WriteFile(P("secret.txt"), "the secret\n");
  ASSERT_EQ(chmod(P("secret.txt").c_str(), 0600), 0);
  ASSERT_EQ(Compress("secret.txt", "pub.tq").status, 0);
  fs::create_directories(P("S"));
  ASSERT_EQ(chmod(P("S").c_str(), 01777), 0);
  fs::create_directories(P("W"));
  ASSERT_EQ(chmod(P("W").c_str(), 0777), 0);
  const std::string keep = S("priv/keep.txt");
  struct Case {
    const char* label;
    std::string entry;  // made by nobody: a link to `linkTo`, or (none) an empty file or FIFO
    std::string linkTo;
    std::vector<std::string> args;
    bool fifo = false;
  };
  const std::string priv = S("priv");
  // A folder the run holds open, so that /dev/fd/N leads to the test folder.
  const int folder = open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(folder, 0);
  const std::string viaFd = "/dev/fd/" + std::to_string(folder);
  const std::vector<Case> cases{
      {"restore through a link", "S/daily.txt", keep, {"decompress", "torqfile=pub.tq", "torqout=S/daily.txt"}},
      {"append through a link", "S/daily.txt", keep, {"decompress", "torqfile=pub.tq", "torqout=S/daily.txt", "append"}},
      {"container through a link", "S/c.tq", keep, {"compress", "torqin=secret.txt", "torqfile=S/c.tq"}},
      {"add through a link", "S/c.tq", keep, {"compress", "torqin=secret.txt", "torqfile=S/c.tq", "add"}},
      {"through a folder link", "S/dir", priv, {"decompress", "torqfile=pub.tq", "torqout=S/dir/keep.txt"}},
      {"restore over a file", "S/report.txt", "", {"decompress", "torqfile=pub.tq", "torqout=S/report.txt"}},
      {"append to a file", "S/report.txt", "", {"decompress", "torqfile=pub.tq", "torqout=S/report.txt", "append"}},
      // Every spelling of the folder link: the process's own links are followed and the walk
      // goes on behind them.
      {"folder link behind the current folder's link", "S/dir", priv,
       {"decompress", "torqfile=pub.tq", "torqout=/proc/self/cwd/S/dir/keep.txt"}},
      {"folder link behind the root's link", "S/dir", priv,
       {"decompress", "torqfile=pub.tq", "torqout=/proc/self/root" + S("S/dir/keep.txt")}},
      {"folder link behind a descriptor's link", "S/dir", priv,
       {"decompress", "torqfile=pub.tq", "torqout=" + viaFd + "/S/dir/keep.txt"}},
      {"container behind a descriptor's link", "S/c.tq", keep,
       {"compress", "torqin=secret.txt", "torqfile=/proc/self/fd/" + std::to_string(folder) + "/S/c.tq"}},
      // Another user's FIFO: refused before the open could wait for a reader.
      {"restore into a FIFO", "S/report.txt", "", {"decompress", "torqfile=pub.tq", "torqout=S/report.txt"}, true},
      {"append to a FIFO", "S/report.txt", "", {"decompress", "torqfile=pub.tq", "torqout=S/report.txt", "append"}, true},
      {"container into a FIFO", "S/report.txt", "", {"compress", "torqin=secret.txt", "torqfile=S/report.txt"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string entry = S(c.entry);
    fs::remove(entry);
    ASSERT_TRUE(AsNobody([&] {
      if (!c.linkTo.empty()) return symlink(c.linkTo.c_str(), entry.c_str()) == 0;
      if (c.fifo) return mkfifo(entry.c_str(), 0666) == 0 && chmod(entry.c_str(), 0666) == 0;
      const int fd = open(entry.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      return fd >= 0 && fchmod(fd, 0666) == 0 && close(fd) == 0;
    }));
    std::vector<std::string> args = c.args;
    args.push_back("show=error");
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 13) << r.err;
    EXPECT_NE(r.err.find(c.entry), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(P("priv/keep.txt")), "root only\n");
    struct stat info {};
    ASSERT_EQ(lstat(entry.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(S_ISLNK(info.st_mode), !c.linkTo.empty());
    EXPECT_EQ(S_ISFIFO(info.st_mode), c.fifo);
    if (c.linkTo.empty()) {
      EXPECT_EQ(info.st_size, 0);
    }
    fs::remove(entry);
    ExpectNoTemporaries();
  }
  close(folder);
  // The caller's own link and file in the sticky folder, and nobody's link elsewhere.
  ASSERT_EQ(symlink(S("priv/mine.txt").c_str(), P("S/mine.txt").c_str()), 0);
  WriteFile(P("S/own.txt"), "old\n");
  ASSERT_TRUE(AsNobody([&] { return symlink(S("priv/w.txt").c_str(), P("W/daily.txt").c_str()) == 0; }));
  for (const std::string name : {"S/mine.txt", "S/own.txt", "W/daily.txt"}) {
    SCOPED_TRACE(name);
    const RunResult r = Run({"decompress", "torqfile=pub.tq", "torqout=" + name, "show=error"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(P(name)), "the secret\n");
  }
}

// Two adds at once to a container that is not there yet: the first makes it and holds it, the
// second waits and adds to what the first left; both members are kept.
TEST_F(Torq4SharedFolders, TwoAddsToANewContainerKeepBothMembers) {
  WriteFile(P("a.txt"), NumberedLines("a", 20000));
  WriteFile(P("b.txt"), NumberedLines("b", 20000));
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    fs::remove(P("c.tq"));
    fs::remove_all(P("r"));
    const pid_t first = Start({"compress", "torqin=a.txt", "torqfile=c.tq", "options=nopath", "add", "show=error"}, "a");
    const pid_t second = Start({"compress", "torqin=b.txt", "torqfile=c.tq", "options=nopath", "add", "show=error"}, "b");
    EXPECT_EQ(Wait(first), 0) << ReadFile(P(".err-a"));
    EXPECT_EQ(Wait(second), 0) << ReadFile(P(".err-b"));
    const RunResult r = Run({"decompress", "torqfile=c.tq", "torqout=[]", "outpath=r", "show=error"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadFile(P("r/a.txt")) == ReadFile(P("a.txt")));
    EXPECT_TRUE(ReadFile(P("r/b.txt")) == ReadFile(P("b.txt")));
    ExpectNoTemporaries();
  }
}

// A run that replaces a container while an add works on it waits for the add, saying so after
// a second, then replaces what the add left: its input, deleted, is in the container that stays.
TEST_F(Torq4SharedFolders, AReplacingRunWaitsForAnAddAndSaysSo) {
  WriteFile(P("a.txt"), "first member\n");
  WriteFile(P("x.txt"), "the replacing run's input\n");
  ASSERT_EQ(Compress("a.txt", "c.tq").status, 0);
  ASSERT_EQ(mkfifo(P("feed").c_str(), 0600), 0);
  // The add reads its input from a FIFO that stays open, so it holds the container meanwhile.
  const pid_t add = Start({"compress", "torqin=feed", "torqfile=c.tq", "options=nopath", "add", "show=error"}, "add");
  const int feed = open(P("feed").c_str(), O_WRONLY | O_CLOEXEC);  // not inherited by the next run
  ASSERT_GE(feed, 0);
  // The add's copy of the container is made once it holds the container locked and found it at
  // its name: the replacing run cannot come first.
  ASSERT_TRUE(WaitForOpen(add, ".torq4-"));
  const pid_t plain =
      Start({"compress", "torqin=x.txt", "torqfile=c.tq", "options=nopath", "indelete", "show=error"}, "plain");
  // The line comes after a second of tries at the lock; on a busy machine the tries take longer.
  bool told = false;
  for (int i = 0; i < 6000 && !told; ++i) {
    told = ReadFile(P(".err-plain")).find("waiting for it to finish") != std::string::npos;
    if (!told) usleep(10000);
  }
  EXPECT_TRUE(told) << ReadFile(P(".err-plain"));
  EXPECT_TRUE(fs::exists(P("x.txt")));
  ASSERT_EQ(write(feed, "fed\n", 4), 4);
  close(feed);
  EXPECT_EQ(Wait(add), 0) << ReadFile(P(".err-add"));
  EXPECT_EQ(Wait(plain), 0) << ReadFile(P(".err-plain"));
  EXPECT_FALSE(fs::exists(P("x.txt")));
  const RunResult r = Run({"decompress", "torqfile=c.tq", "torqout=check.txt", "show=error"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("check.txt")), "the replacing run's input\n");
}

// A run killed while it waits for the lock on a file it made (an append's new output, an add's
// new container) removes that file: nothing is left.
TEST_F(Torq4SharedFolders, KilledWhileWaitingForTheLockLeavesNothing) {
  DefaultSignalsInRuns();
  WriteFile(P("a.txt"), "a line\n");
  ASSERT_EQ(Compress("a.txt", "a.tq").status, 0);
  const std::vector<std::string> env = Preload("torq_signal_in_flock.so");
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"new.txt", {"decompress", "torqfile=a.tq", "torqout=new.txt", "append", "show=error"}},
      {"new.tq", {"compress", "torqin=a.txt", "torqfile=new.tq", "add", "show=error"}},
  };
  for (const auto& [made, args] : cases) {
    SCOPED_TRACE(made);
    const RunResult r = Run(args, "", env);
    EXPECT_EQ(r.status, 1000 + SIGTERM) << r.err;
    EXPECT_FALSE(fs::exists(P(made)));
    ExpectNoTemporaries();
  }
}

// A signal that lands right after a finished file took its target's place leaves the new file
// in place and the old one removed, never behind under a temporary name.
TEST_F(Torq4SharedFolders, ASignalRightAfterTheExchangeLeavesNoOldFile) {
  DefaultSignalsInRuns();
  WriteFile(P("a.txt"), "the new text\n");
  ASSERT_EQ(Compress("a.txt", "a.tq").status, 0);
  const std::vector<std::string> env = Preload("torq_signal_after_exchange.so");
  WriteFile(P("out.txt"), "the old text\n");
  RunResult r = Run({"decompress", "torqfile=a.tq", "torqout=out.txt", "show=error"}, "", env);
  EXPECT_EQ(r.status, 1000 + SIGTERM) << r.err;
  EXPECT_EQ(ReadFile(P("out.txt")), "the new text\n");
  ExpectNoTemporaries();
  const std::string before = ReadFile(P("a.tq"));
  r = Run({"compress", "torqin=a.txt", "torqfile=a.tq", "options=nopath", "add", "show=error"}, "", env);
  EXPECT_EQ(r.status, 1000 + SIGTERM) << r.err;
  EXPECT_GT(ReadFile(P("a.tq")).size(), before.size());
  ExpectNoTemporaries();
}

}  // namespace
}  // namespace torq4test
