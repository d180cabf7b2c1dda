// The deletes at the end of a run (delete on decompress, indelete on compress) remove only the
// regular file the run read, unchanged since it was opened, and never wait: anything else is
// kept, named with its reason, and the run ends 103. A file already gone counts as deleted.
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <functional>
#include <iostream>
#include <memory>
#include <thread>

#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

class Torq4Deletes : public Torq4 {
 protected:
  void SetUp() override {
    Torq4::SetUp();
    signal(SIGPIPE, SIG_IGN);  // a run that ends before the test fed it all
  }

  RunResult Compress(const std::string& inputs, const std::string& container) {
    return Run({"compress", "torqin=" + inputs, "torqfile=" + container, "show=error"});
  }

  // Writes `bytes` into the FIFO `name` once a reader opens it; Join() ends the writer even when
  // no reader came.
  class Feeder {
   public:
    Feeder(const fs::path& name, std::string bytes)
        : name_(name), thread_([name, bytes] {
            const int fifo = open(name.c_str(), O_WRONLY | O_CLOEXEC);
            if (fifo < 0) return;
            for (std::size_t done = 0; done < bytes.size();) {
              const ssize_t n = write(fifo, bytes.data() + done, bytes.size() - done);
              if (n <= 0) break;
              done += static_cast<std::size_t>(n);
            }
            close(fifo);
          }) {}
    ~Feeder() { Join(); }
    void Join() {
      if (!thread_.joinable()) return;
      // A writer still waiting for its reader gets one.
      const int reader = open(name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      thread_.join();
      if (reader >= 0) close(reader);
    }

   private:
    fs::path name_;
    std::thread thread_;
  };

  // Environment for a run with one of the test libraries loaded.
  static std::vector<std::string> Preload(const std::string& library, std::vector<std::string> env) {
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* options = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + options;
    env.push_back("LD_PRELOAD=" + (fs::path(TORQ_BIN_DIR) / library).string());
    env.push_back(asan);
    return env;
  }

  // Waits until another process holds the lock on `name`.
  static bool WaitUntilLocked(const fs::path& name) {
    for (int i = 0; i < 2000; ++i) {
      const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
        close(fd);  // a lock got here goes with the descriptor
        if (held) return true;
      }
      usleep(5000);
    }
    return false;
  }
};

// Only the regular file read goes: a link (to the container, to standard input), a FIFO or a
// device used by the run is kept with its reason, and the run ends 103. Nothing is removed.
TEST_F(Torq4Deletes, KeepsWhatIsNotTheRegularFileRead) {
  WriteFile(P("a.txt"), "member line\n");
  ASSERT_EQ(Compress("a.txt", "a.tq").status, 0);
  const std::string container = ReadFile(P("a.tq"));
  struct Case {
    const char* label;
    bool needsRoot;
    std::function<void()> make;
    std::vector<std::string> args;
    std::string input;   // standard input
    std::string fed;     // bytes written into the FIFO "feed"
    const char* kept;    // the name kept
    const char* reason;
  };
  const Case cases[] = {
      {"a link to the container", false, [&] { fs::create_symlink("a.tq", P("latest.tq")); },
       {"decompress", "torqfile=latest.tq", "torqout=o.txt", "delete"}, "", "", "latest.tq",
       "it is a link, not the file read"},
      {"a link to standard input", false, [&] { fs::create_symlink("/proc/self/fd/0", P("in.txt")); },
       {"compress", "torqin=in.txt", "torqfile=c.tq", "indelete"}, S("a.txt"), "", "in.txt",
       "it is a link, not the file read"},
      {"a FIFO as the container", false, [&] { ASSERT_EQ(mkfifo(P("feed").c_str(), 0600), 0); },
       {"decompress", "torqfile=feed", "torqout=o.txt", "delete"}, "", container, "feed",
       "it is not a regular file"},
      {"a FIFO as the input", false, [&] { ASSERT_EQ(mkfifo(P("feed").c_str(), 0600), 0); },
       {"compress", "torqin=feed", "torqfile=c.tq", "indelete"}, "", "fed line\n", "feed",
       "it is not a regular file"},
      {"a character device as the input", true,
       [&] { ASSERT_EQ(mknod(P("n.tq").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); },
       {"compress", "torqin=n.tq", "informat=undefined", "torqfile=c.tq", "indelete"}, "", "", "n.tq",
       "it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needsRoot && geteuid() != 0) {
      std::cout << "[ SKIPPED  ] " << c.label << ": making a device node needs root\n";
      continue;
    }
    for (const char* name : {"latest.tq", "in.txt", "feed", "n.tq", "c.tq", "o.txt"}) fs::remove(P(name));
    c.make();
    struct stat before {};
    ASSERT_EQ(lstat(P(c.kept).c_str(), &before), 0);
    std::vector<std::string> args = c.args;
    args.push_back("show=error");
    std::unique_ptr<Feeder> feeder;
    if (!c.fed.empty()) feeder = std::make_unique<Feeder>(P("feed"), c.fed);
    const RunResult r = Run(args, c.input);
    if (feeder) feeder->Join();
    EXPECT_EQ(r.status, 103) << r.err;
    EXPECT_NE(r.err.find(S(c.kept) + ": " + c.reason), std::string::npos) << r.err;
    struct stat after {};
    ASSERT_EQ(lstat(P(c.kept).c_str(), &after), 0) << "removed";
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    EXPECT_EQ(ReadFile(P("a.tq")), container);
    EXPECT_EQ(ReadFile(P("a.txt")), "member line\n");
  }
}

// A delete never waits for a lock: a container or input another process holds when the run
// would delete it is kept, named, and the run ends 103.
TEST_F(Torq4Deletes, KeepsAFileAnotherProcessHolds) {
  WriteFile(P("a.txt"), "held input\n");
  ASSERT_EQ(Compress("a.txt", "c.tq").status, 0);
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"c.tq", {"decompress", "torqfile=c.tq", "torqout=o.txt", "delete", "show=error"}},
      {"a.txt", {"compress", "torqin=a.txt", "torqfile=d.tq", "indelete", "show=error"}},
  };
  for (const auto& [held, args] : cases) {
    SCOPED_TRACE(held);
    const int fd = open(P(held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    const pid_t pid = Start(args, "run");
    const int status = Wait(pid, 30);
    close(fd);
    const std::string err = ReadFile(P(".err-run"));
    EXPECT_EQ(status, 103) << err;
    EXPECT_NE(err.find(S(held) + ": another process is using it"), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(P(held)));
  }
}

// A restore with delete that feeds an add to its own container (`torq4 decompress torqfile=c.tq
// torqout= delete | torq4 compress torqin= torqfile=c.tq add`): the add holds the container
// until its input ends, so the restore keeps it and ends 103; then the add ends too.
TEST_F(Torq4Deletes, RestoreFeedingAnAddToItsContainerEnds) {
  WriteFile(P("a.txt"), NumberedLines("a", 20));
  ASSERT_EQ(Compress("a.txt", "c.tq").status, 0);
  ASSERT_EQ(mkfifo(P("feed").c_str(), 0600), 0);
  const pid_t add = Start({"compress", "torqin=feed", "torqfile=c.tq", "options=nopath", "add", "show=error"}, "add");
  // A writer of the test's own keeps the add's input open (and the add holding its container)
  // until the restore has ended.
  const int writer = open(P("feed").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(WaitUntilLocked(P("c.tq")));
  const pid_t restore = Start({"decompress", "torqfile=c.tq", "torqout=feed", "delete", "show=error"}, "restore");
  const int restored = Wait(restore, 30);
  close(writer);
  const std::string err = ReadFile(P(".err-restore"));
  EXPECT_EQ(restored, 103) << err;
  EXPECT_NE(err.find(S("c.tq") + ": another process is using it"), std::string::npos) << err;
  EXPECT_EQ(Wait(add, 30), 0) << ReadFile(P(".err-add"));
  const RunResult r = Run({"decompress", "torqfile=c.tq", "torqout=all.txt", "append", "show=error"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("all.txt")), NumberedLines("a", 20) + NumberedLines("a", 20));
}

// A file changed while it was read is kept: its state as it was opened is compared before the
// delete, so an edit made after the read passed it is seen, also when its modification time was
// put back. The container holds what was read; the edit stays in the file.
TEST_F(Torq4Deletes, KeepsAFileChangedWhileItWasRead) {
  const std::string text = NumberedLines("line", 5000);
  for (const bool container : {false, true}) {
    for (const bool timePutBack : {false, true}) {
      SCOPED_TRACE(std::string(container ? "container" : "input") + (timePutBack ? ", time put back" : ""));
      for (const char* name : {"big.txt", "big.tq", "o.txt"}) fs::remove(P(name));
      WriteFile(P("big.txt"), text);
      std::vector<std::string> env{"TORQ_CHANGE_FILE=" + S(container ? "big.tq" : "big.txt")};
      if (!container) env.push_back("TORQ_CHANGE_BYTES=EDITED!!!");
      if (timePutBack) env.push_back("TORQ_CHANGE_KEEP_MTIME=1");
      const std::string changed = container ? "" : "EDITED!!!" + text.substr(9);
      RunResult r;
      if (container) {
        ASSERT_EQ(Compress("big.txt", "big.tq").status, 0);
        r = Run({"decompress", "torqfile=big.tq", "torqout=o.txt", "delete", "show=error"}, "",
                Preload("torq_change_at_read.so", env));
      } else {
        r = Run({"compress", "torqin=big.txt", "torqfile=big.tq", "indelete", "show=error"}, "",
                Preload("torq_change_at_read.so", env));
      }
      EXPECT_EQ(r.status, 103) << r.err;
      const std::string kept = container ? "big.tq" : "big.txt";
      EXPECT_NE(r.err.find(S(kept) + ": it changed after it was read"), std::string::npos) << r.err;
      ASSERT_TRUE(fs::exists(P(kept)));
      if (!container) {
        EXPECT_TRUE(ReadFile(P("big.txt")) == changed) << "the edit was lost";
        ASSERT_EQ(Run({"decompress", "torqfile=big.tq", "torqout=o.txt", "show=error"}).status, 0);
      }
      EXPECT_TRUE(ReadFile(P("o.txt")) == text);
    }
  }
}

// A listing (show=attributes) restores nothing: delete keeps the container, says so, and ends
// 103.
TEST_F(Torq4Deletes, AListingKeepsItsContainer) {
  WriteFile(P("a.txt"), "listed\n");
  ASSERT_EQ(Compress("a.txt", "a.tq").status, 0);
  const RunResult r = Run({"decompress", "torqfile=a.tq", "show=attributes", "delete"});
  EXPECT_EQ(r.status, 103) << r.out << r.err;
  EXPECT_NE((r.out + r.err).find(S("a.tq") + ": it was listed, not restored"), std::string::npos) << r.out << r.err;
  EXPECT_TRUE(fs::exists(P("a.tq")));
}

// An input already removed by another program when the run would delete it counts as deleted:
// nothing is lost, and the run ends 0.
TEST_F(Torq4Deletes, AnInputAlreadyGoneCountsAsDeleted) {
  WriteFile(P("a.txt"), "first\n");
  ASSERT_EQ(mkfifo(P("next").c_str(), 0600), 0);
  const pid_t pid = Start({"compress", "torqin=(a.txt,next)", "torqfile=c.tq", "indelete", "show=error"}, "run");
  const int fifo = open(P("next").c_str(), O_WRONLY);  // the run has read a.txt and opens its next input
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(unlink(P("a.txt").c_str()), 0);
  ASSERT_EQ(unlink(P("next").c_str()), 0);
  ASSERT_EQ(write(fifo, "fed\n", 4), 4);
  close(fifo);
  const int status = Wait(pid, 30);
  EXPECT_EQ(status, 0) << ReadFile(P(".err-run"));
  EXPECT_EQ(ReadFile(P(".err-run")), "");
}

// Standard input has no name of its own: a delete after reading it removes nothing (not even a
// file named as standard input is shown, "STDIN$") and the run ends 0.
TEST_F(Torq4Deletes, StandardInputIsNotDeletedByAName) {
  WriteFile(P("a.txt"), "from standard input\n");
  ASSERT_EQ(Compress("a.txt", "a.tq").status, 0);
  WriteFile(P("STDIN$"), "a file of this name\n");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"compress", "torqin=", "torqfile=c.tq", "indelete", "show=error"}, S("a.txt")},
      {{"decompress", "torqfile=", "torqout=o.txt", "delete", "show=error"}, S("a.tq")},
  };
  for (const auto& [args, input] : cases) {
    SCOPED_TRACE(args[0]);
    const RunResult r = Run(args, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(P("STDIN$")), "a file of this name\n");
    EXPECT_TRUE(fs::exists(P("a.txt")));
    EXPECT_TRUE(fs::exists(P("a.tq")));
  }
}

}  // namespace
}  // namespace torq4test
