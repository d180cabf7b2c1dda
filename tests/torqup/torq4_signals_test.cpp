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
    signal(SIGPIPE, SIG_IGN);  // the run ends while the test still feeds it
  }

  // Starts a compress of standard input into c.tq, its input the read end of `fds` (the test
  // keeps the write end). Every ending signal at its default action but `ignored`; no core
  // files; with `cpuSeconds` a CPU-time limit.
  pid_t StartCompress(const int fds[2], int ignored, rlim_t cpuSeconds) {
    std::vector<std::string> all{program_.string(), "compress", "torqin=", "torqfile=" + S("c.tq"),
                                 "options=nopath", "mode=adc", "show=none"};
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string folder = dir_.string(), err = S(".err");
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      // What the test process ignores, the run would keep ignoring.
      for (int s = 1; s <= SIGRTMAX; ++s) {
        if (s != SIGKILL && s != SIGSTOP && (s < 32 || s >= SIGRTMIN)) signal(s, s == ignored ? SIG_IGN : SIG_DFL);
      }
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (cpuSeconds != 0) {
        const rlimit cpu{cpuSeconds, cpuSeconds + 60};
        setrlimit(RLIMIT_CPU, &cpu);
      }
      dup2(fds[0], 0);
      close(fds[0]);
      close(fds[1]);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int n = open("/dev/null", O_WRONLY);
      dup2(n, 1);
      dup2(e, 2);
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

}  // namespace
}  // namespace torq4test
