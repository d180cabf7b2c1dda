// Every signal that ends a run takes back what the run started, and the run still ends by that
// signal; a signal ignored at the start stays ignored.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <random>
#include <thread>

#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

class Torq4Signals : public Torq4 {
 protected:
  void SetUp() override {
    Torq4::SetUp();
    DefaultSignalsInRuns();
    signal(SIGPIPE, SIG_IGN);  // the run ends while the test still feeds it
  }

  // Starts a compress of standard input into c.tq, its input the read end of `fds` (the test
  // keeps the write end). Every ending signal at its default action but `ignored`; no core
  // files; with `cpuSeconds` a CPU-time limit.
  pid_t StartCompress(const int fds[2], int ignored, rlim_t cpuSeconds) {
    return StartReading({"compress", "torqin=", "torqfile=" + S("c.tq"), "options=nopath", "mode=adc", "show=none"},
                        fds, ignored, cpuSeconds);
  }

  // Starts torq4 with `args`, its standard input the read end of `fds`, as StartCompress says.
  pid_t StartReading(const std::vector<std::string>& args, const int fds[2], int ignored, rlim_t cpuSeconds) {
    std::vector<std::string> all{program_.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string folder = dir_.string(), err = S(".err");
    const pid_t pid = torqtest::ForkTiedToTest();
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      torqtest::DefaultSignals();
      if (ignored != 0) signal(ignored, SIG_IGN);
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (cpuSeconds != 0) {
        const rlimit cpu{cpuSeconds, cpuSeconds + 60};
        setrlimit(RLIMIT_CPU, &cpu);
      }
      close(fds[1]);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int n = open("/dev/null", O_WRONLY);
      if (!torqtest::MakeStandardStreams(fds[0], n, e)) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  // Writes `bytes` into the pipe; false once its reader is gone or, for a reader that stopped
  // reading, after a while without progress.
  static bool Feed(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      pollfd ready{fd, POLLOUT, 0};
      if (poll(&ready, 1, 20000) != 1) return false;
      const ssize_t n = write(fd, bytes.data(), bytes.size());
      if (n < 0) return errno == EAGAIN;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  std::vector<fs::path> Temporaries() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().starts_with(".torq4-")) found.push_back(entry.path());
    }
    return found;
  }
};

TEST_F(Torq4Signals, EveryEndingSignalTakesBackTheTemporary) {
  struct Case {
    int signal;
    bool ignoredAtStart = false;
    bool byCpuLimit = false;
  };
  std::vector<Case> cases;
  for (const int s : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                      SIGIO, SIGPWR, SIGSTKFLT, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
    cases.push_back({s});
  }
  cases.push_back({SIGRTMIN});
  cases.push_back({SIGRTMAX});
#ifndef __SANITIZE_ADDRESS__
  // The sanitizer build reports these itself: the run keeps the sanitizer's handler.
  for (const int s : {SIGSEGV, SIGBUS, SIGFPE}) cases.push_back({s});
#endif
  cases.push_back({SIGXCPU, false, true});
  cases.push_back({SIGUSR1, true});
  cases.push_back({SIGALRM, true});

  const std::string lines = NoisyText(1 << 20, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.ignoredAtStart ? ", ignored at the start" : "") +
                 (c.byCpuLimit ? ", by a CPU-time limit" : ""));
    // Each case judges only what its own run leaves.
    fs::remove(P("c.tq"));
    for (const fs::path& left : Temporaries()) fs::remove(left);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const pid_t pid = StartCompress(fds, c.ignoredAtStart ? c.signal : 0, c.byCpuLimit ? 1 : 0);
    close(fds[0]);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    bool fed = Feed(fds[1], lines);
    if (c.byCpuLimit) {
      // The run works until its CPU time is used up.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(100);
      while (fed && std::chrono::steady_clock::now() < end) fed = Feed(fds[1], lines);
    } else {
      EXPECT_TRUE(fed);
      bool started = false;
      for (int i = 0; i < 1000 && !started; ++i) {
        started = !Temporaries().empty();
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(started) << "no temporary file appeared";
      kill(pid, c.signal);
    }
    close(fds[1]);  // a run the signal did not end ends with its input
    const int status = Wait(pid);
    if (c.ignoredAtStart) {
      EXPECT_EQ(status, 0) << ReadFile(P(".err"));
      EXPECT_TRUE(fs::exists(P("c.tq")));
    } else {
      EXPECT_EQ(status, 1000 + c.signal) << ReadFile(P(".err"));
      EXPECT_FALSE(fs::exists(P("c.tq")));
    }
    ExpectNoTemporaries();
  }
}


// Signals right behind the first wait until the first one's handler has taken the files back;
// the process then ends by the first. A file moved aside to be deleted when a signal comes
// is put back under its name.
TEST_F(Torq4Signals, TheUndoEndsWhateverSignalsFollow) {
  // Big enough that the runs are busy working when the signals come: a signal that lands while
  // the first one is being delivered to a running process is what a faulty handler lets through.
  const std::string lines = NoisyText(24 << 20, 7);
  WriteFile(P("in.txt"), lines);
  ASSERT_EQ(Run({"compress", "torqin=in.txt", "torqfile=c.tq", "mode=adc", "show=error"}).status, 0);
  const std::string container = ReadFile(P("c.tq"));
  struct Twice {
    const char* what;
    std::vector<std::string> args;
  };
  const Twice twice[] = {
      {"a new container", {"compress", "torqin=in.txt", "torqfile=new.tq", "mode=adc", "show=none"}},
      {"an append", {"decompress", "torqfile=c.tq", "torqout=kept.txt", "append", "show=none"}},
  };
  std::mt19937 random(7);
  for (const Twice& t : twice) {
    // The window is short: a few tries catch a run that ends half way through its undo.
    for (int attempt = 0; attempt < 6; ++attempt) {
      SCOPED_TRACE(std::string(t.what) + ", try " + std::to_string(attempt));
      WriteFile(P("kept.txt"), "kept\n");
      const pid_t pid = Start(t.args, "twice");
      bool started = false;
      for (int i = 0; i < 2000 && !started; ++i) {
        std::error_code error;
        started = t.args[0] == "compress" ? !Temporaries().empty() : fs::file_size(P("kept.txt"), error) > 5;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_TRUE(started);
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 90));
      // Signal after signal until the run has ended: some land while the first is delivered.
      int status = 0;
      pid_t ended = 0;
      for (int i = 0; i < 100000 && ended == 0; ++i) {
        kill(pid, SIGTERM);
        ended = waitpid(pid, &status, WNOHANG);
      }
      if (ended == 0) {
        status = torqtest::WaitAtMost(pid, 60);
        ended = status == -1 ? -1 : pid;
      }
      ASSERT_EQ(ended, pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << ReadFile(P(".err-twice"));
      EXPECT_FALSE(fs::exists(P("new.tq")));
      EXPECT_EQ(fs::file_size(P("kept.txt")), 5u);
      ExpectNoTemporaries();
    }
  }
  struct Delete {
    int signal;
    bool compress;
  };
  for (const Delete& d : {Delete{SIGTERM, false}, Delete{SIGINT, false}, Delete{SIGHUP, false},
                          Delete{SIGQUIT, false}, Delete{SIGTERM, true}}) {
    SCOPED_TRACE(std::string(strsignal(d.signal)) + (d.compress ? " at indelete" : " at delete"));
    WriteFile(P("c.tq"), container);
    fs::remove(P("out.txt"));
    fs::remove(P("new.tq"));
    const std::vector<std::string> args =
        d.compress ? std::vector<std::string>{"compress", "torqin=in.txt", "torqfile=new.tq", "indelete", "show=error"}
                   : std::vector<std::string>{"decompress", "torqfile=c.tq", "torqout=out.txt", "delete", "show=error"};
    const RunResult r = Run(args, "", Preload("torq_signal_at_delete.so", {"TORQ_SIGNAL_AT_DELETE=" + std::to_string(d.signal)}));
    EXPECT_EQ(r.status, 1000 + d.signal) << r.err;
    EXPECT_TRUE(d.compress ? ReadFile(P("in.txt")) == lines : ReadFile(P("c.tq")) == container);
    ExpectNoTemporaries();
  }
}

}  // namespace
}  // namespace torq4test
