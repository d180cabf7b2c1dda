// Processes a test starts end when the test program ends, however it ends: a runner's timeout,
// a kill aimed at the test program alone, or a Ctrl-C that reaches only it. The kernel sends each
// such child a signal when the thread that forked it ends; the tests fork from their main
// thread alone. What the child starts in turn is covered only where it takes the child's place
// (exec), or where the child passes the signal on (timeout does, to its process group).
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace torqtest {

namespace tie_detail {
inline pid_t test = 0;     // the test program, as the child saw it at the fork
inline int deathSignal = SIGKILL;
}  // namespace tie_detail

// In a child of ForkTiedToTest: ties it again, as a change of user or group calls for (it unties
// a process). Where the test has already ended, the child ends here.
inline void TieToTest() {
  if (prctl(PR_SET_PDEATHSIG, tie_detail::deathSignal) != 0 || getppid() != tie_detail::test) _exit(125);
}

// fork(), the child sent `signal` when the test program ends. SIGKILL ends anything, a stopped
// run too; a daemon that cleans up as it ends (a FUSE daemon unmounts) is given SIGTERM. The test
// may end between the fork and the tie: its pid, taken before the fork, tells.
inline pid_t ForkTiedToTest(int signal = SIGKILL) {
  tie_detail::test = getpid();
  tie_detail::deathSignal = signal;
  const pid_t pid = fork();
  if (pid == 0) TieToTest();
  return pid;
}

// Waits for child `pid`; one still going after `limitSeconds` is killed (a run that waits for
// ever fails its test, never hangs it). Its wait status, or -1 where there is no such child. A
// child not gone 10 seconds after the kill (stuck in the kernel, as on a FUSE mount whose daemon
// is gone) is left: the test fails and goes on rather than hang, and -1 is returned.
inline int WaitAtMost(pid_t pid, int limitSeconds) {
  if (pid <= 0) return -1;
  constexpr long kAfterKill = 10 * 100L;
  int status = 0;
  for (long ticks = 0; ticks <= limitSeconds * 100L + kAfterKill; ++ticks) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
    if (ticks == limitSeconds * 100L) kill(pid, SIGKILL);
    usleep(10000);
  }
  ADD_FAILURE() << "process " << pid << " did not end within 10 seconds of being killed";
  return -1;
}

// A wait status as one number: the exit code, 1000 + the signal that ended the process, or -1
// (no wait status: see WaitAtMost).
inline int ExitCode(int waitStatus) {
  if (waitStatus == -1) return -1;
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 1000 + WTERMSIG(waitStatus);
}

// In a child before it starts a program: `in`, `out` and `err` become its descriptors 0 to 2
// and are closed under their own numbers, so the program holds them there only. False where one
// could not be opened or moved.
inline bool MakeStandardStreams(int in, int out, int err) {
  if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) return false;
  for (const int fd : {in, out, err}) {
    if (fd > 2) close(fd);
  }
  return true;
}

// In a child before it starts a program that the test signals, or that signals itself: every
// signal at its default action and none blocked. The test program may have been started with
// some ignored (nohup, a script's background job) or blocked, and a program keeps both across
// exec, as it should; a run that ignored the signal meant for it would not show what it does.
inline void DefaultSignals() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int s = 1; s < NSIG; ++s) {
    if (s != SIGKILL && s != SIGSTOP) sigaction(s, &byDefault, nullptr);  // those the C library keeps fail, harmlessly
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Starts `argv` (looked for along PATH) tied to the test, sent `signal` when the test ends, with
// no input, and output and errors to the file `output`, in the working folder `folder` when one
// is given: its pid (127 is its exit code where `argv` cannot be started, 126 where the rest
// cannot be set up).
inline pid_t StartTied(std::vector<std::string> argv, const std::string& output = "/dev/null", int signal = SIGKILL,
                       const std::string& folder = "") {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t pid = ForkTiedToTest(signal);
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!MakeStandardStreams(in, out, out)) _exit(126);
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

// Runs `argv` as StartTied does, for at most `limitSeconds`: its ExitCode (1009 when it had to
// be killed, -1 when it would not end even then).
inline int RunTied(std::vector<std::string> argv, int limitSeconds, const std::string& output = "/dev/null",
                   int signal = SIGKILL, const std::string& folder = "") {
  return ExitCode(WaitAtMost(StartTied(std::move(argv), output, signal, folder), limitSeconds));
}

// Runs the shell command `command` as RunTied does, what the shell starts included (the shell
// forks even for its last command): timeout runs it in a process group of its own and passes the
// SIGTERM that the test's end sends on to that group, SIGKILL following 5 seconds later. Its exit
// code, 124 when the time ran out (-1 as for RunTied).
inline int RunShellTied(const std::string& command, int limitSeconds, const std::string& output = "/dev/null") {
  return RunTied({"timeout", "-k", "5", std::to_string(limitSeconds), "sh", "-c", command}, limitSeconds + 10, output,
                 SIGTERM);
}

}  // namespace torqtest
