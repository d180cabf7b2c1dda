// The deletes at the end of a run (delete on decompress, indelete on compress) remove only the
// regular file the run read, unchanged since it was opened, and never wait: anything else is
// kept, named with its reason, and the run ends 103. A file already gone counts as deleted.
#include <signal.h>
#include <sys/wait.h>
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

  // Opens the FIFO `name` for writing once the run `pid` opens it to read (the run has then
  // finished what came before it); -1 when the run ended first or no reader came in time.
  static int OpenOnceRead(const fs::path& name, pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
      const int fd = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        fcntl(fd, F_SETFL, 0);
        return fd;
      }
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
      usleep(10000);
    }
    return -1;
  }

  static void WriteAll(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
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
    bool device;         // makes a device node, which needs CAP_MKNOD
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
       [] {},  // the node is made before, where it may be
       {"compress", "torqin=n.tq", "informat=undefined", "torqfile=c.tq", "indelete"}, "", "", "n.tq",
       "it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* name : {"latest.tq", "in.txt", "feed", "n.tq", "c.tq", "o.txt"}) fs::remove(P(name));
    if (c.device && mknod(P("n.tq").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
      std::cout << "[ SKIPPED  ] " << c.label << ": may not make a device node (" << strerror(errno)
                << "): that needs CAP_MKNOD, and a user namespace's root has none\n";
      continue;
    }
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
// would delete it is kept, named, and the run ends 103. So is one another process holds open
// for writing (as a daemon holds its log), whose next lines would otherwise go into a removed
// file: they land in the file kept.
TEST_F(Torq4Deletes, KeepsAFileAnotherProcessHolds) {
  struct Case {
    const char* held;
    std::vector<std::string> args;
    bool writing;  // held open for writing, else locked
  };
  const std::vector<Case> cases{
      {"c.tq", {"decompress", "torqfile=c.tq", "torqout=o.txt", "delete", "show=error"}, false},
      {"a.txt", {"compress", "torqin=a.txt", "torqfile=d.tq", "indelete", "show=error"}, false},
      {"c.tq", {"decompress", "torqfile=c.tq", "torqout=o.txt", "delete", "show=error"}, true},
      {"a.txt", {"compress", "torqin=a.txt", "torqfile=d.tq", "indelete", "show=error"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.held) + (c.writing ? " open for writing" : " locked"));
    fs::remove(P("d.tq"));
    WriteFile(P("a.txt"), "held input\n");
    ASSERT_EQ(Compress("a.txt", "c.tq").status, 0);
    const std::string before = ReadFile(P(c.held));
    const int fd = open(P(c.held).c_str(), (c.writing ? O_WRONLY | O_APPEND : O_RDONLY) | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (!c.writing) {
      ASSERT_EQ(flock(fd, LOCK_EX), 0);
    }
    const pid_t pid = Start(c.args, "run");
    const int status = Wait(pid, 30);
    if (c.writing) {
      EXPECT_EQ(write(fd, "next\n", 5), 5);
    }
    close(fd);
    const std::string err = ReadFile(P(".err-run"));
    EXPECT_EQ(status, 103) << err;
    const char* reason = c.writing ? "another process holds it open for writing" : "another process is using it";
    EXPECT_NE(err.find(S(c.held) + ": " + reason), std::string::npos) << err;
    EXPECT_EQ(ReadFile(P(c.held)), before + (c.writing ? "next\n" : ""));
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

// Data that went only to a stream cannot be shown to have arrived: a container written to
// standard output or a device keeps its inputs, and a restore to standard output or a device
// keeps its container, named with the reason; the run ends 103.
TEST_F(Torq4Deletes, KeepsWhatWentOnlyToAStream) {
  WriteFile(P("a.txt"), "streamed line\n");
  ASSERT_EQ(Compress("a.txt", "c.tq").status, 0);
  const std::string container = ReadFile(P("c.tq"));
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"a.txt", {"compress", "torqin=a.txt", "torqfile=", "indelete"}},
      {"a.txt", {"compress", "torqin=a.txt", "torqfile=/dev/null", "indelete"}},
      {"c.tq", {"decompress", "torqfile=c.tq", "delete"}},
      {"c.tq", {"decompress", "torqfile=c.tq", "torqout=", "delete"}},
      {"c.tq", {"decompress", "torqfile=c.tq", "torqout=/dev/stdout", "delete"}},
      {"c.tq", {"decompress", "torqfile=c.tq", "torqout=/dev/null", "delete"}},
  };
  for (const auto& [kept, given] : cases) {
    std::vector<std::string> args = given;
    args.push_back("show=error");
    std::string shown;
    for (const std::string& a : given) shown += a + " ";
    SCOPED_TRACE(shown);
    WriteFile(P("a.txt"), "streamed line\n");
    WriteFile(P("c.tq"), container);
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 103) << r.err;
    EXPECT_NE(r.err.find(S(kept) + ": its data went to a stream"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(P("a.txt")), "streamed line\n");
    EXPECT_EQ(ReadFile(P("c.tq")), container);
  }
}

// An input whose reading changed its bytes (a last line without its line end, warning 105,
// comes back with one) is kept, named, and the run ends 103; the other inputs go.
TEST_F(Torq4Deletes, IndeleteKeepsAnInputNotHeldByteForByte) {
  WriteFile(P("a.txt"), "line1\nline2");
  WriteFile(P("b.txt"), "whole\n");
  const RunResult r = Run({"compress", "torqin=(a.txt,b.txt)", "torqfile=c.tq", "options=nopath", "indelete",
                           "show=error"});
  EXPECT_EQ(r.status, 103) << r.err;
  EXPECT_NE(r.err.find("105"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(S("a.txt") + ": the container does not hold it byte for byte"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(P("a.txt")), "line1\nline2");
  EXPECT_FALSE(fs::exists(P("b.txt")));
  ASSERT_EQ(Run({"decompress", "torqfile=c.tq", "torqout=[]", "outpath=o", "show=error"}).status, 0);
  EXPECT_EQ(ReadFile(P("o/a.txt")), "line1\nline2\n");
  EXPECT_EQ(ReadFile(P("o/b.txt")), "whole\n");
}

// indelete keeps an input whose container no longer holds it when the run ends: a later
// container of the same run put in its place, or another program's file moved there while the
// run read its next input (a FIFO). The other inputs go.
TEST_F(Torq4Deletes, IndeleteKeepsAnInputWhoseContainerWasReplaced) {
  for (const bool byAnother : {false, true}) {
    SCOPED_TRACE(byAnother ? "by another program" : "by the run itself");
    for (const char* name : {"c1.tq", "c2.tq", "feed"}) fs::remove(P(name));
    WriteFile(P("a.txt"), "first input\n");
    WriteFile(P("b.txt"), "second input\n");
    WriteFile(P("n.tq"), "another program's file\n");
    std::vector<std::string> args{"compress", byAnother ? "torqin=(a.txt,feed)" : "torqin=(a.txt,b.txt)",
                                  byAnother ? "torqfile=(c1.tq,c2.tq)" : "torqfile=(c1.tq,c1.tq)", "indelete",
                                  "show=error"};
    if (byAnother) {
      ASSERT_EQ(mkfifo(P("feed").c_str(), 0600), 0);
    }
    const pid_t pid = Start(args, "run");
    if (byAnother) {
      const int fifo = OpenOnceRead(P("feed"), pid);
      ASSERT_GE(fifo, 0) << ReadFile(P(".err-run"));
      fs::rename(P("n.tq"), P("c1.tq"));
      WriteAll(fifo, "fed\n");
      close(fifo);
    }
    const int status = Wait(pid, 60);
    const std::string err = ReadFile(P(".err-run"));
    EXPECT_EQ(status, 103) << err;
    EXPECT_NE(err.find(S("a.txt") + ": its container " + S("c1.tq")), std::string::npos) << err;
    EXPECT_EQ(ReadFile(P("a.txt")), "first input\n");
    if (!byAnother) {
      EXPECT_FALSE(fs::exists(P("b.txt")));
    }
  }
}

// Just before a delete, every output holding the container's members must still be the file
// they went into, by the name they were written under, unchanged since. The run restores a1.tq,
// then waits at its second container (a FIFO) while another program replaces, edits or removes
// a1's output: a1.tq is kept, named, and the run ends 103.
TEST_F(Torq4Deletes, KeepsAContainerWhoseOutputChangedLater) {
  WriteFile(P("a.txt"), "a's data\n");
  WriteFile(P("b.txt"), "b's data\n");
  WriteFile(P("n.txt"), "another program's file\n");
  ASSERT_EQ(Torq4::Compress("b.txt", "b.tq").status, 0);
  const std::string second = ReadFile(P("b.tq"));
  const auto replace = [&](const std::string& name) { fs::copy_file(P("n.txt"), P("new")); fs::rename(P("new"), P(name)); };
  const auto edit = [&](const std::string& name) { std::ofstream(P(name), std::ios::app) << "edited\n"; };
  const auto remove = [&](const std::string& name) { fs::remove(P(name)); };
  struct Case {
    const char* label;
    std::vector<std::string> restore;
    const char* output;
    std::function<void(const std::string&)> change;
  };
  const Case cases[] = {
      {"by member name, replaced", {"torqout=[]", "outpath=o"}, "o/a.txt", replace},
      {"by member name, edited", {"torqout=[]", "outpath=o"}, "o/a.txt", edit},
      {"by member name, removed", {"torqout=[]", "outpath=o"}, "o/a.txt", remove},
      {"appended, replaced", {"torqout=out.txt", "append"}, "out.txt", replace},
      {"appended, edited", {"torqout=out.txt", "append"}, "out.txt", edit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(P("o"));
    fs::remove(P("out.txt"));
    fs::remove(P("p.fifo"));
    ASSERT_EQ(Torq4::Compress("a.txt", "a1.tq").status, 0);
    ASSERT_EQ(mkfifo(P("p.fifo").c_str(), 0600), 0);
    std::vector<std::string> args{"decompress", "torqfile=(a1.tq,p.fifo)", "delete", "show=error"};
    args.insert(args.end(), c.restore.begin(), c.restore.end());
    const pid_t pid = Start(args, "run");
    const int fifo = OpenOnceRead(P("p.fifo"), pid);
    ASSERT_GE(fifo, 0) << ReadFile(P(".err-run"));
    ASSERT_TRUE(fs::exists(P(c.output)));
    c.change(c.output);
    WriteAll(fifo, second);
    close(fifo);
    const int status = Wait(pid, 60);
    const std::string err = ReadFile(P(".err-run"));
    EXPECT_EQ(status, 103) << err;
    ASSERT_TRUE(fs::exists(P("a1.tq"))) << "a1's data exists nowhere: " << err;
    EXPECT_NE(err.find(S("a1.tq") + ": "), std::string::npos) << err;
    EXPECT_NE(err.find(c.output), std::string::npos) << err;
  }
}

// An append holds its output's lock from its first member to the end of the run: a second
// append to the same file waits for the whole first run, so two runs of several containers
// never interleave by container.
TEST_F(Torq4Deletes, AnAppendHoldsItsOutputToTheEndOfTheRun) {
  WriteFile(P("a.txt"), NumberedLines("first run, first container", 3));
  WriteFile(P("b.txt"), NumberedLines("first run, second container", 3));
  WriteFile(P("c.txt"), NumberedLines("second run", 3));
  ASSERT_EQ(Compress("a.txt", "a.tq").status, 0);
  ASSERT_EQ(Compress("b.txt", "b.tq").status, 0);
  ASSERT_EQ(Compress("c.txt", "c.tq").status, 0);
  ASSERT_EQ(mkfifo(P("p.fifo").c_str(), 0600), 0);
  const pid_t first = Start({"decompress", "torqfile=(a.tq,p.fifo)", "torqout=out.txt", "append", "show=error"}, "first");
  const int fifo = OpenOnceRead(P("p.fifo"), first);
  ASSERT_GE(fifo, 0) << ReadFile(P(".err-first"));
  const pid_t second = Start({"decompress", "torqfile=c.tq", "torqout=out.txt", "append"}, "second");
  // The second run either says that it waits for the first, or (holding no lock between
  // containers) has already appended. The line comes after a second of tries at the lock; on a
  // busy machine the tries take longer.
  bool waits = false;
  for (int i = 0; i < 6000 && !waits; ++i) {
    waits = ReadFile(P(".err-second")).find("another process") != std::string::npos;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(second), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == second) break;
    usleep(10000);
  }
  WriteAll(fifo, ReadFile(P("b.tq")));
  close(fifo);
  EXPECT_EQ(Wait(first, 60), 0) << ReadFile(P(".err-first"));
  EXPECT_EQ(Wait(second, 60), 0) << ReadFile(P(".err-second"));
  EXPECT_TRUE(waits);
  EXPECT_EQ(ReadFile(P("out.txt")), ReadFile(P("a.txt")) + ReadFile(P("b.txt")) + ReadFile(P("c.txt")));
}

// A delete removes the file it judged, not one another program moved to its name just before
// the removal (a shim moves it there at the run's first rename or unlink of the name): that file
// is put back and kept, the run ends 103. When yet another file took the name meanwhile, the
// moved one is left under the private name, which the run tells.
TEST_F(Torq4Deletes, RemovesOnlyTheFileItJudged) {
  WriteFile(P("a.txt"), "judged\n");
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* judged;
    bool nameTakenAgain;
  };
  const Case cases[] = {
      {"restore with delete", {"decompress", "torqfile=c.tq", "torqout=o.txt", "delete"}, "c.tq", false},
      {"compress with indelete", {"compress", "torqin=a.txt", "torqfile=d.tq", "indelete"}, "a.txt", false},
      {"name taken again", {"decompress", "torqfile=c.tq", "torqout=o.txt", "delete"}, "c.tq", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const auto& entry : fs::directory_iterator(P(""))) {
      if (entry.path().filename().string().starts_with(".torq4-")) fs::remove(entry.path());
    }
    WriteFile(P("a.txt"), "judged\n");
    ASSERT_EQ(Compress("a.txt", "c.tq").status, 0);
    WriteFile(P("newer"), "the file moved in\n");
    std::vector<std::string> env{"TORQ_SWAP_NAME=" + S(c.judged), "TORQ_SWAP_FROM=" + S("newer")};
    if (c.nameTakenAgain) env.push_back("TORQ_SWAP_THEN=the name taken again\n");
    std::vector<std::string> args = c.args;
    args.push_back("show=error");
    const RunResult r = Run(args, "", Preload("torq_swap_at_delete.so", env));
    EXPECT_EQ(r.status, 103) << r.err;
    EXPECT_NE(r.err.find(S(c.judged) + ": "), std::string::npos) << r.err;
    std::string privateName;
    for (const auto& entry : fs::directory_iterator(P(""))) {
      if (entry.path().filename().string().starts_with(".torq4-")) privateName = entry.path().string();
    }
    if (!c.nameTakenAgain) {
      EXPECT_EQ(ReadFile(P(c.judged)), "the file moved in\n");
      EXPECT_EQ(privateName, "");
    } else {
      EXPECT_EQ(ReadFile(P(c.judged)), "the name taken again\n");
      ASSERT_NE(privateName, "");
      EXPECT_EQ(ReadFile(privateName), "the file moved in\n");
      EXPECT_NE(r.err.find(privateName), std::string::npos) << r.err;
    }
  }
}

// A run that was to delete and ends with an error deletes nothing, and names what it keeps with
// the reason a delete would have found: two members of one name, the second refused, keep their
// container, named.
TEST_F(Torq4Deletes, ARunEndingWithAnErrorNamesWhatItKeeps) {
  WriteFile(P("a.txt"), "first\n");
  ASSERT_EQ(Run({"compress", "torqin=a.txt", "torqfile=c.tq", "options=nopath", "show=error"}).status, 0);
  WriteFile(P("a.txt"), "second\n");
  ASSERT_EQ(Run({"compress", "torqin=a.txt", "torqfile=c.tq", "options=nopath", "add", "show=error"}).status, 0);
  for (const std::string pattern : {"[]", "[/a]", "[*]"}) {
    SCOPED_TRACE(pattern);
    fs::remove_all(P("o"));
    const std::string before = ReadFile(P("c.tq"));
    const RunResult r = Run({"decompress", "torqfile=c.tq", "torqout=" + pattern, "outpath=o", "delete", "show=error"});
    EXPECT_EQ(r.status, 85) << r.err;
    EXPECT_NE(r.err.find("*ERROR* " + S("c.tq") + ": not every member of it was restored\n"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(P("c.tq")), before);
    EXPECT_EQ(ReadFile(P("o/a.txt")), "first\n");
    // show=none stays silent.
    const RunResult quiet = Run({"decompress", "torqfile=c.tq", "torqout=" + pattern, "outpath=q", "delete", "show=none"});
    EXPECT_EQ(quiet.status, 85);
    EXPECT_EQ(quiet.err.find("not every member"), std::string::npos) << quiet.err;
  }
}

}  // namespace
}  // namespace torq4test
