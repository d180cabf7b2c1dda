// A run acts on the files it holds open, not on names that may lead elsewhere by the time it
// uses them: it writes through the descriptors that made or locked its files, refuses an output
// that is one of its containers by any spelling, deletes and takes back only the files it read
// or wrote, and gives a replaced output the mode it has when it is replaced.
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "torqup/torq4_runner.h"
#include "umask_scope.h"

namespace torq4test {
namespace {

class Torq4HeldFiles : public Torq4 {
 protected:
  void SetUp() override {
    Torq4::SetUp();
    signal(SIGPIPE, SIG_IGN);  // a run killed while the test feeds it
  }
  void TearDown() override {
    EndFeeder();
    Torq4::TearDown();
  }

  RunResult Compress(const std::string& inputs, const std::string& container, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"compress", "torqin=" + inputs, "torqfile=" + container, "show=error"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  // Starts a restore that reads its container from the FIFO "feed": the first `first` bytes of
  // `container` go in at once, the rest when Release() is called. The run stops there, waiting
  // for the rest, with its output open. `containers` names the run's containers when the feed
  // is not the only one.
  pid_t StartFed(const std::string& container, std::vector<std::string> args, std::size_t first = 131072,
                 const std::string& containers = "") {
    EXPECT_GT(container.size(), first);
    EXPECT_EQ(mkfifo(P("feed").c_str(), 0600), 0);
    args.insert(args.begin(), {"decompress", "torqfile=" + (containers.empty() ? S("feed") : containers)});
    const pid_t pid = Start(args, "fed");
    feeder_ = std::thread([this, container, first] {
      const int fifo = open(P("feed").c_str(), O_WRONLY);
      if (fifo < 0) return;
      WriteAll(fifo, container.data(), first);
      while (!released_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      WriteAll(fifo, container.data() + first, container.size() - first);
      close(fifo);
    });
    return pid;
  }
  // Waits until the fed run `pid` appends to its output `name`: the file it locked and found
  // still at its name. The run opens the output, locks it, looks whether the name still leads
  // to it (opening the new one where it does not), and reads the feed again only then: a read
  // of the feed seen after the open comes after the look.
  static void WaitUntilAppending(pid_t pid, const std::string& name) {
    ASSERT_TRUE(WaitForOpen(pid, name)) << "the run never opened " << name;
    ASSERT_TRUE(WaitForReadOf(pid, "feed"))
        << "the run never waited for the feed with " << name << " open, or /proc/" << pid
        << "/syscall, which shows that wait, cannot be read here";
  }
  void Release() { released_ = true; }
  // Lets the feeder end, ready for another StartFed.
  void EndFeeder() {
    Release();
    if (feeder_.joinable()) feeder_.join();
    released_ = false;
  }

  // A file with other content put in place of `name`, as another run would.
  void ReplaceByAnother(const std::string& name, const std::string& content) {
    WriteFile(P(name + ".other"), content);
    ASSERT_EQ(rename(P(name + ".other").c_str(), P(name).c_str()), 0);
  }

 private:
  static void WriteAll(int fd, const char* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = write(fd, data + done, size - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

  std::thread feeder_;
  std::atomic<bool> released_{false};
};

// Each file a run makes or locks is opened by name once: the record layer writes (and for add
// reads) it through the descriptor the run already holds.
TEST_F(Torq4HeldFiles, EachFileIsOpenedByNameOnce) {
  WriteFile(P("a.txt"), NumberedLines("a", 3000));
  WriteFile(P("o.txt"), "before\n");
  const fs::path log = P("opens.log");
  const std::vector<std::string> env = Preload("torq_open_log.so", {"TORQ_OPEN_LOG=" + log.string()});
  const std::vector<std::vector<std::string>> runs{
      {"compress", "torqin=" + S("a.txt"), "torqfile=" + S("c.tq"), "show=error"},
      {"compress", "torqin=" + S("a.txt"), "torqfile=" + S("c.tq"), "add", "show=error"},
      {"decompress", "torqfile=" + S("c.tq"), "torqout=" + S("o.txt"), "show=error"},
      {"decompress", "torqfile=" + S("c.tq"), "torqout=" + S("o.txt"), "append", "show=error"},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] + " " + args.back() + " " + args[args.size() - 2]);
    fs::remove(log);
    const RunResult r = Run(args, "", env);
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, int> opens;
    std::istringstream lines(ReadFile(log));
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with(dir_.string())) opens[line] += 1;
    }
    EXPECT_FALSE(opens.empty()) << "the open log is empty";
    for (const auto& [name, count] : opens) EXPECT_EQ(count, 1) << name;
  }
  EXPECT_EQ(ReadFile(P("o.txt")), NumberedLines("a", 3000) + NumberedLines("a", 3000) + NumberedLines("a", 3000) +
                                      NumberedLines("a", 3000));
}

// An output that is a container of the run, however it is named, is refused with 85 before
// anything of it is written; the container stays as it was.
TEST_F(Torq4HeldFiles, OutputThatIsAContainerIsRefused) {
  WriteFile(P("src/c.tq"), "a member stored under the container's name\n");
  WriteFile(P("b.txt"), "member of b\n");
  struct Case {
    const char* label;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"member written as the container", {"torqfile=c.tq", "torqout=[#1=c.tq]", "delete"}},
      {"stored name under outpath", {"torqfile=c.tq", "torqout=[/c.tq]", "outpath=.", "delete"}},
      {"member appended to the container", {"torqfile=c.tq", "torqout=[#1=c.tq]", "append"}},
      {"a later container", {"torqfile=(c.tq,b.tq)", "torqout=b.tq"}},
      {"a later container through a link", {"torqfile=(c.tq,b.tq)", "torqout=l.tq"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(P("c.tq"));
    fs::remove(P("b.tq"));
    fs::remove(P("l.tq"));
    ASSERT_EQ(Compress("src/c.tq", "c.tq").status, 0);
    ASSERT_EQ(Compress("b.txt", "b.tq").status, 0);
    fs::create_symlink("b.tq", P("l.tq"));
    const std::string before = ReadFile(P("c.tq")), beforeB = ReadFile(P("b.tq"));
    std::vector<std::string> args{"decompress", "show=error"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 85) << r.err;
    EXPECT_EQ(ReadFile(P("c.tq")), before);
    EXPECT_EQ(ReadFile(P("b.tq")), beforeB);
  }
}

// A container is never put in the place of an input of the run, however it is named (a
// wildcard match, a link, a hard link, with add): the run ends 85, the input stays byte for
// byte, and the inputs of other containers go on.
TEST_F(Torq4HeldFiles, ContainerThatIsAnInputIsNotWritten) {
  WriteFile(P("a.txt"), "member a\n");
  WriteFile(P("d/x.txt"), "member x\n");
  struct Case {
    const char* label;
    std::string inputs, containers;
    std::vector<std::string> extra;
    const char* kept;   // the input that is the container
    const char* other;  // the container of the other inputs, holding b.txt; none: null
  };
  const Case cases[] = {
      {"the container is a later input", "(a.txt,b.txt)", "b.txt", {}, "b.txt", nullptr},
      {"a wildcard matches the container", "d/*", "d/y.txt", {}, "d/y.txt", nullptr},
      {"the container is a link to an input", "(a.txt,b.txt)", "l.txt", {}, "b.txt", nullptr},
      {"an input is a hard link to the container", "(a.txt,h.txt)", "b.txt", {}, "b.txt", nullptr},
      {"an earlier input's container is a later input", "(a.txt,b.txt)", "(b.txt,c.tq)", {}, "b.txt", "c.tq"},
      {"add to a container that is an input", "(a.txt,b.tq)", "b.tq", {"add"}, "b.tq", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* name : {"b.txt", "d/y.txt", "l.txt", "h.txt", "b.tq", "c.tq", "o.txt"}) fs::remove(P(name));
    WriteFile(P("b.txt"), NumberedLines("b", 50));
    WriteFile(P("d/y.txt"), NumberedLines("y", 50));
    fs::create_symlink("b.txt", P("l.txt"));
    fs::create_hard_link(P("b.txt"), P("h.txt"));
    ASSERT_EQ(Compress("b.txt", "b.tq").status, 0);
    const std::string before = ReadFile(P(c.kept));
    const RunResult r = Compress(c.inputs, c.containers, c.extra);
    EXPECT_EQ(r.status, 85) << r.err;
    EXPECT_TRUE(ReadFile(P(c.kept)) == before) << c.kept << " was written over";
    EXPECT_NE(r.err.find("Input and output files names must be distinct"), std::string::npos) << r.err;
    ExpectNoTemporaries();
    if (c.other != nullptr) {
      // The inputs of the next container went into it whole.
      const RunResult restored = Run({"decompress", std::string("torqfile=") + c.other, "torqout=o.txt", "show=error"});
      ASSERT_EQ(restored.status, 0) << restored.err;
      EXPECT_EQ(ReadFile(P("o.txt")), ReadFile(P("b.txt")));
    }
  }
}

// An output that is another container of the run is refused (85, named, nothing of it written)
// and the run goes on with the others: the next containers, or the next members.
TEST_F(Torq4HeldFiles, OutputThatIsAContainerIsSkipped) {
  for (const char* name : {"a", "b", "c", "x"}) {
    WriteFile(P(std::string("src/") + name + ".txt"), std::string(name) + "\n");
  }
  WriteFile(P("src/c.tq"), "a member stored under a container's name\n");
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::map<std::string, std::string> written;
  };
  const Case cases[] = {
      {"outputs in a list",
       {"torqfile=(a.tq,b.tq,c.tq)", "torqout=(o1.txt,c.tq,o3.txt)"},
       {{"o1.txt", "a\n"}, {"o3.txt", "c\n"}}},
      {"members by their names", {"torqfile=(both.tq,c.tq)", "torqout=[]"}, {{"x.txt", "x\n"}, {"c.txt", "c\n"}}},
      {"a member selected by number", {"torqfile=(both.tq,c.tq)", "torqout=[#1=c.tq]"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* name : {"o1.txt", "o3.txt", "x.txt", "c.txt"}) fs::remove(P(name));
    for (const char* name : {"a", "b", "c"}) {
      ASSERT_EQ(Compress(std::string("src/") + name + ".txt", std::string(name) + ".tq").status, 0);
    }
    ASSERT_EQ(Compress("(src/c.tq,src/x.txt)", "both.tq").status, 0);
    const std::string container = ReadFile(P("c.tq"));
    std::vector<std::string> args{"decompress", "show=error"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 85) << r.err;
    EXPECT_NE(r.err.find("c.tq"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(" 104:"), std::string::npos) << "a member refused was selected all the same: " << r.err;
    EXPECT_EQ(ReadFile(P("c.tq")), container);
    for (const auto& [name, content] : c.written) EXPECT_EQ(ReadFile(P(name)), content) << name;
  }
}

// The run holds each container it identified for its whole life: one removed meanwhile (while
// the run waits on a FIFO container) keeps its inode number, which no new output can take and
// be refused for; the output is written.
TEST_F(Torq4HeldFiles, RemovedContainerLendsNoOutputItsNumber) {
  WriteFile(P("x.txt"), "x\n");
  WriteFile(P("big.txt"), NumberedLines("x", 100000));
  ASSERT_EQ(Compress("x.txt", "x.tq").status, 0);
  ASSERT_EQ(Compress("big.txt", "big.tq").status, 0);
  const pid_t pid = StartFed(ReadFile(P("big.tq")), {"torqout=(ox.txt,y.txt)", "show=error"}, 0,
                             "(" + S("x.tq") + "," + S("feed") + ")");
  for (int i = 0; i < 2000 && !fs::exists(P("ox.txt")); ++i) usleep(5000);
  ASSERT_TRUE(fs::exists(P("ox.txt")));
  ASSERT_EQ(unlink(P("x.tq").c_str()), 0);
  EXPECT_TRUE(WaitForOpen(pid, "x.tq (deleted)", true));
  WriteFile(P("y.txt"), "a new file\n");
  Release();
  EXPECT_EQ(Wait(pid), 0) << ReadFile(P(".err-fed"));
  EXPECT_EQ(ReadFile(P("ox.txt")), "x\n");
  EXPECT_TRUE(ReadFile(P("y.txt")) == ReadFile(P("big.txt")));
}

// delete removes a container only while its name still leads to the file read: a container
// another run wrote in its place meanwhile is kept, named, and the run ends 103. One already
// removed counts as deleted: nothing is lost.
TEST_F(Torq4HeldFiles, DeleteKeepsAContainerPutInPlaceOfTheOneRead) {
  WriteFile(P("a.txt"), "read\n");
  WriteFile(P("n.txt"), "new, not read\n");
  ASSERT_EQ(mkfifo(P("pipe").c_str(), 0600), 0);
  // Another run puts a new container in its place (the run names it, deletes nothing, and ends
  // 103), or deletes it (as a second restore with delete would: the run ends 0).
  for (const bool replaced : {true, false}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    ASSERT_EQ(Compress("a.txt", "c.tq").status, 0);
    ASSERT_EQ(Compress("n.txt", "n.tq").status, 0);
    const pid_t pid = Start({"decompress", "torqfile=c.tq", "torqout=pipe", "delete", "show=error"}, "run");
    ASSERT_TRUE(WaitForOpen(pid, "c.tq"));
    ASSERT_EQ(replaced ? rename(P("n.tq").c_str(), P("c.tq").c_str()) : unlink(P("c.tq").c_str()), 0);
    // The run waits for this reader with c.tq read. The reading never blocks: it goes on until
    // the run has ended (at most a minute), so a run that ends early cannot hang the test.
    const int fifo = open(P("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    std::string got;
    char buffer[256];
    for (int tick = 0; tick < 6000; ++tick) {
      siginfo_t info{};
      const bool ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
      for (ssize_t n; (n = read(fifo, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
      if (ended) break;
      usleep(10000);
    }
    close(fifo);
    const int status = Wait(pid);
    const std::string err = ReadFile(P(".err-run"));
    EXPECT_EQ(status, replaced ? 103 : 0) << err;
    EXPECT_EQ(got, "read\n");
    if (replaced) {
      EXPECT_NE(err.find(S("c.tq") + ": its name leads to another file"), std::string::npos) << err;
      const RunResult r = Run({"decompress", "torqfile=c.tq", "torqout=check.txt", "show=error"});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(ReadFile(P("check.txt")), "new, not read\n");
    }
  }
}

// A signal takes back an append through the descriptor the append holds: a file another run put
// at the output's name meanwhile is neither cut nor removed; the file appended to is cut back.
TEST_F(Torq4HeldFiles, SignalUndoesTheAppendNotAnotherRunsFile) {
  DefaultSignalsInRuns();
  WriteFile(P("big.txt"), NumberedLines("x", 100000));
  ASSERT_EQ(Compress("big.txt", "big.tq").status, 0);
  const std::string container = ReadFile(P("big.tq"));
  const std::string other = NumberedLines("written by another run", 50);
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "appended to an existing output" : "output made by the append");
    fs::remove(P("out.txt"));
    fs::remove(P("held.txt"));
    fs::remove(P("feed"));
    if (existed) {
      WriteFile(P("out.txt"), "kept line\n");
      ASSERT_EQ(link(P("out.txt").c_str(), P("held.txt").c_str()), 0);
    }
    const pid_t pid = StartFed(container, {"torqout=" + S("out.txt"), "append", "show=error"});
    ASSERT_NO_FATAL_FAILURE(WaitUntilAppending(pid, "out.txt"));
    ReplaceByAnother("out.txt", other);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(Wait(pid), 1000 + SIGTERM);
    EndFeeder();
    EXPECT_EQ(ReadFile(P("out.txt")), other);
    if (existed) {
      EXPECT_EQ(ReadFile(P("held.txt")), "kept line\n");
    }
  }
}

// An append whose file another program replaced meanwhile ends non-zero and says so: what it
// appended is not where the name leads. The file now at the name is left as it is.
TEST_F(Torq4HeldFiles, AppendToAFileReplacedMeanwhileFails) {
  WriteFile(P("big.txt"), NumberedLines("x", 100000));
  ASSERT_EQ(Compress("big.txt", "big.tq").status, 0);
  WriteFile(P("out.txt"), "kept line\n");
  const std::string other = NumberedLines("written by another program", 50);
  const pid_t pid = StartFed(ReadFile(P("big.tq")), {"torqout=" + S("out.txt"), "append", "show=error"});
  ASSERT_NO_FATAL_FAILURE(WaitUntilAppending(pid, "out.txt"));
  ReplaceByAnother("out.txt", other);
  Release();
  const int status = Wait(pid);
  const std::string err = ReadFile(P(".err-fed"));
  EXPECT_EQ(status, ESTALE) << err;
  EXPECT_NE(err.find("out.txt: another program replaced or removed it"), std::string::npos) << err;
  EXPECT_EQ(ReadFile(P("out.txt")), other);
}

// A replaced output takes the mode its file has when it is replaced, not the one it had when
// the run began.
TEST_F(Torq4HeldFiles, ReplacedOutputKeepsTheModeItHasAtTheEnd) {
  WriteFile(P("big.txt"), NumberedLines("x", 100000));
  ASSERT_EQ(Compress("big.txt", "big.tq").status, 0);
  WriteFile(P("out.txt"), "old\n");
  ASSERT_EQ(chmod(P("out.txt").c_str(), 0644), 0);
  // No umask of the run's makes a new file's mode come out 0600 as well.
  const torqtest::UmaskScope none(0);
  const pid_t pid = StartFed(ReadFile(P("big.tq")), {"torqout=" + S("out.txt"), "show=error"});
  ASSERT_TRUE(WaitForOpen(pid, ".torq4-"));
  ASSERT_EQ(chmod(P("out.txt").c_str(), 0600), 0);
  Release();
  EXPECT_EQ(Wait(pid), 0) << ReadFile(P(".err-fed"));
  struct stat info {};
  ASSERT_EQ(stat(P("out.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_TRUE(ReadFile(P("out.txt")) == ReadFile(P("big.txt")));
}

// Two members of a team add to one new container in their shared folder (setgid, mode 2775,
// umask 002) at once: the second waits for the first and adds to what it leaves, as if the two
// ran one after the other. The empty file the first makes to lock the container has the mode
// the container will get, so whoever may add to that may lock it and wait.
TEST_F(Torq4HeldFiles, TwoMembersOfAGroupAddingToANewContainerWaitForEachOther) {
  // As two other users, whose runs the test watches.
  TORQ_NEED_RIGHT("other-users", torqtest::WhyNotOtherUsers());
  TORQ_NEED_RIGHT("others-processes", torqtest::WhyNotOthersProcesses());
  constexpr uid_t kFirst = kNobody, kSecond = torqtest::kOtherUser;
  gid_t team = 43210;
  while (getgrgid(team) != nullptr) ++team;
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  const std::string shared = S("shared");
  fs::create_directory(shared);
  ASSERT_EQ(chown(shared.c_str(), 0, team), 0);
  ASSERT_EQ(chmod(shared.c_str(), 02775), 0);
  ASSERT_EQ(mkfifo((shared + "/a.fifo").c_str(), 0666), 0);
  WriteFile(shared + "/b.txt", "b line\n");
  const std::vector<std::string> add{"torqfile=shared.tq", "options=nopath", "add", "show=error"};
  auto args = [&add](const char* input) {
    std::vector<std::string> all{"compress", std::string("torqin=") + input, "mode=cx8"};
    all.insert(all.end(), add.begin(), add.end());
    return all;
  };
  const pid_t first = Start(args("a.fifo"), "first", {}, Member{kFirst, team, shared});
  // The first reads a line and waits for more with the container locked; the writer's open
  // never blocks, so a run that ended early cannot hang the test.
  int fifo = -1;
  for (int tick = 0; fifo < 0 && tick < 6000; ++tick) {
    fifo = open((shared + "/a.fifo").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) usleep(10000);
  }
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(write(fifo, "a line\n", 7), 7);
  // The copy it adds to is made once it holds the container locked and found it at its name.
  EXPECT_TRUE(WaitForOpen(first, ".torq4-"));
  struct stat held {};
  EXPECT_EQ(stat((shared + "/shared.tq").c_str(), &held), 0);
  const pid_t second = Start(args("b.txt"), "second", {}, Member{kSecond, team, shared});
  EXPECT_TRUE(WaitForOpen(second, "shared.tq"));
  close(fifo);
  EXPECT_EQ(Wait(first, 60), 0) << ReadFile(P(".err-first"));
  EXPECT_EQ(Wait(second, 60), 0) << ReadFile(P(".err-second"));
  EXPECT_EQ(held.st_mode & 07777, 0664u);
  EXPECT_EQ(held.st_gid, team);
  const RunResult r = Run({"decompress", "torqfile=shared/shared.tq", "torqout=all.txt", "show=error"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("all.txt")), "a line\nb line\n");
}

// Every file kept is named with its reason, none named kept is deleted, and each file read
// twice is deleted once.
TEST_F(Torq4HeldFiles, DeletesAgreeWithTheirMessages) {
  WriteFile(P("a.txt"), "a\n");
  WriteFile(P("b.txt"), "b\n");
  ASSERT_EQ(Compress("a.txt", "a.tq").status, 0);
  // The same container twice into one output: the second restore replaced the first's.
  RunResult r = Run({"decompress", "torqfile=(a.tq,a.tq)", "torqout=o.txt", "delete", "show=error"});
  EXPECT_EQ(r.status, 103) << r.err;
  EXPECT_TRUE(fs::exists(P("a.tq")));
  EXPECT_NE(r.err.find("a.tq: "), std::string::npos) << r.err;
  // The same input twice: read alike both times, deleted once, and the next one with it.
  r = Compress("(a.txt,a.txt,b.txt)", "c.tq", {"indelete"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(P("a.txt")));
  EXPECT_FALSE(fs::exists(P("b.txt")));
}

// Outputs are known by the file they are: one file reached by two spellings (a linked folder,
// a link whose text is another path) replaced in one run keeps the container whose members it
// held. A member whose records were cut was not restored whole: its container stays too.
TEST_F(Torq4HeldFiles, DeleteKnowsOutputsByTheirFile) {
  WriteFile(P("m1.txt"), "one\n");
  WriteFile(P("m2.txt"), "two\n");
  fs::create_directories(P("d"));
  fs::create_directory_symlink("d", P("dl"));
  fs::create_symlink("./d/o.txt", P("l.txt"));
  struct Case {
    const char* label;
    std::vector<std::string> restore;
    bool firstKept;
    const char* reason;
  };
  const Case cases[] = {
      {"a linked folder", {"torqout=(d/o.txt,dl/o.txt)"}, true, "replaced"},
      {"a link to another spelling", {"torqout=(d/o.txt,l.txt)"}, true, "replaced"},
      {"records cut", {"torqout=(c1.txt,c2.txt)", "outformat=fix", "outrecsize=2", "cut"}, true, "cut"},
      {"two files", {"torqout=(d/o.txt,d/p.txt)"}, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(P("d/o.txt"));
    ASSERT_EQ(Compress("m1.txt", "a.tq").status, 0);
    ASSERT_EQ(Compress("m2.txt", "b.tq").status, 0);
    std::vector<std::string> args{"decompress", "torqfile=(a.tq,b.tq)", "delete", "show=error"};
    args.insert(args.end(), c.restore.begin(), c.restore.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, c.reason != nullptr ? 103 : 0) << r.err;
    EXPECT_EQ(fs::exists(P("a.tq")), c.firstKept);
    if (c.reason != nullptr) {
      EXPECT_NE(r.err.find(S("a.tq") + ": "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    // b's members were restored whole and are still there, except when they were cut too.
    EXPECT_EQ(fs::exists(P("b.tq")), std::string(c.label) == "records cut");
  }
}

// A run that ends with a tagged (negative) code frees what it holds like any other: valgrind
// finds no block lost. The sanitizer build's own leak check does not see this block, and
// valgrind cannot run a sanitizer build's programs: there the release build's run stands.
TEST_F(Torq4HeldFiles, FailedRunLeavesNoLeak) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "valgrind does not run sanitizer builds; the release build runs this test";
#endif
  ASSERT_EQ(std::system("valgrind --version > /dev/null 2>&1"), 0) << "valgrind is needed: scripts/deps.sh installs it";
  fs::create_directories(P("folder"));
  WriteFile(P("a.txt"), "a\n");
  const std::vector<std::vector<std::string>> runs{{"compress", "torqin=folder", "torqfile=c.tq"},
                                                   {"decompress", "torqfile=folder", "torqout=o.txt"},
                                                   {"compress", "torqin=a.txt", "torqfile=folder/"}};
  for (const std::vector<std::string>& run : runs) {
    SCOPED_TRACE(run[0] + " " + run[1] + " " + run[2]);
    std::vector<std::string> command{program_.string()};
    command.insert(command.end(), run.begin(), run.end());
    command.push_back("show=none");
    // The run's own code, which it must end with under valgrind too: anything else is valgrind
    // failing, or failing to start the run. 99 is kept for a leak.
    const int own = torqtest::RunTied(command, 60, P("own.log"), SIGKILL, dir_.string());
    ASSERT_GT(own, 0) << ReadFile(P("own.log"));
    ASSERT_LT(own, 126) << "not started, or ended by a signal: " << own;
    ASSERT_NE(own, 99) << "the run's own code is the one valgrind reports a leak with";
    command.insert(command.begin(), {"valgrind", "-q", "--leak-check=full", "--errors-for-leak-kinds=definite",
                                     "--error-exitcode=99"});
    const int status = torqtest::RunTied(command, 300, P("valgrind.log"), SIGKILL, dir_.string());
    ASSERT_NE(status, 1009) << "timed out";
    EXPECT_NE(status, 99) << "a block lost:\n" << ReadFile(P("valgrind.log"));
    if (status != 99) {
      EXPECT_EQ(status, own) << ReadFile(P("valgrind.log"));
    }
  }
}

}  // namespace
}  // namespace torq4test
