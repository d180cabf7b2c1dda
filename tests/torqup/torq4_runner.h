// Runs the torq4 program in a temporary folder of its own, for tests end to end.
#pragma once
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <csignal>
#include <cstring>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "rights.h"
#include "scratch_folder.h"

extern char** environ;

namespace torq4test {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Numbered lines, so a lost or doubled line shows.
inline std::string NumberedLines(const std::string& tag, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += tag + " " + std::to_string(i) + " " + std::to_string(i * 7919 % 100003) + "\n";
  return text;
}

// Lines of letters that compress poorly (a fixed seed: the same text every run), so a run
// writes its container while it still reads, and a few hundred KB fill a small file system.
inline std::string NoisyText(std::size_t bytes, unsigned seed = 27) {
  std::mt19937 random(seed);
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text;
  while (text.size() < bytes) {
    for (int i = 0; i < 75; ++i) text += kLetters[random() % (sizeof kLetters - 1)];
    text += '\n';
  }
  return text;
}

struct RunResult {
  int status = -1;
  std::string out, err;
};

class Torq4 : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test folder first: a fixture that goes on after a failure below writes there, never
    // into the folder the tests were started from. Its name is short: tests restore full stored
    // names beneath it, which must fit the 254 characters a name may have twice over. Its mode
    // is the one the umask gives a new folder, as the tests that act as other users expect.
    dir_ = torqtest::NewScratchFolder("torq4");
    ASSERT_FALSE(dir_.empty()) << "no test folder below " << torqtest::ScratchRoot();
    const mode_t mask = umask(0);
    umask(mask);
    fs::permissions(dir_, static_cast<fs::perms>(0777 & ~mask));
    program_ = fs::path(TORQ_BIN_DIR) / "torq4";
    ASSERT_TRUE(fs::is_regular_file(program_)) << program_;
    if (!fs::exists("torqmsg.dat") || !fs::exists("torqdef.dat")) {
      ASSERT_EQ(torqtest::RunTied({"./torqinit"}, 60), 0);
    }
  }
  void TearDown() override {
    if (savedMask_) umask(*savedMask_);
    if (!dir_.empty()) {
      EXPECT_TRUE(torqtest::RemoveTree(dir_)) << "left behind: " << dir_;
    }
  }

  // For tests that start programs or load modules from their own folders: no one else may write
  // the test folder or what the test makes in it, whatever the user's umask (under 000 every
  // folder is open to all, and from such a folder nothing is started or loaded, rightly).
  void KeepOthersFromWriting() {
    const mode_t mask = umask(0);
    umask(mask | 022);
    if (!savedMask_) savedMask_ = mask;
    fs::permissions(dir_, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  }

  // For tests that signal the runs they start, or whose runs signal themselves: from here on each
  // run of Run and Start takes every signal at its default action, whatever the test program
  // was started with (see torqtest::DefaultSignals).
  void DefaultSignalsInRuns() { defaultSignals_ = true; }

  // Runs torq4 in the temporary folder; standard input from `input` (a file) when given.
  RunResult Run(const std::vector<std::string>& args, const std::string& input = "",
                const std::vector<std::string>& env = {}) {
    const std::string out = S(".out"), err = S(".err"), folder = dir_.string();
    std::vector<std::string> all{program_.string()};
    all.insert(all.end(), args.begin(), args.end());
    // The factory method is a block coder; these runs use the record-matrix methods.
    const bool methodNamed = std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.starts_with("mode="); });
    if (!args.empty() && args[0] == "compress" && !methodNamed) all.push_back("mode=cx8");
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A variable given in `env` stands alone: the loader takes the last of two of one name.
    std::vector<std::string> environment(env);
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view name(*e, std::strcspn(*e, "="));
      const bool given = std::any_of(env.begin(), env.end(), [&](const std::string& v) {
        return v.size() > name.size() && v.compare(0, name.size(), name) == 0 && v[name.size()] == '=';
      });
      if (!given) environment.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = torqtest::ForkTiedToTest();
    if (pid == 0) {
      // A relative `input` is the test folder's.
      if (chdir(folder.c_str()) != 0) _exit(126);
      if (defaultSignals_) torqtest::DefaultSignals();
      const int i = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (!torqtest::MakeStandardStreams(i, o, e)) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    RunResult r;
    r.status = Wait(pid);
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // A member of a team sharing a folder: the user `uid` whose groups are `gid` alone, working
  // under umask 002 in the folder `folder`.
  struct Member {
    uid_t uid;
    gid_t gid;
    std::string folder;
  };

  // Starts torq4 in the test folder (or as `member`, in its folder), output and errors to files
  // of their own.
  pid_t Start(const std::vector<std::string>& args, const std::string& tag,
              const std::vector<std::string>& env = {}, const std::optional<Member>& member = std::nullopt) {
    std::vector<std::string> all{member ? OthersBin() : program_.string()};
    all.insert(all.end(), args.begin(), args.end());
    const std::string folder = member ? member->folder : dir_.string(), err = S(".err-" + tag);
    const pid_t pid = torqtest::ForkTiedToTest();
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      if (defaultSignals_) torqtest::DefaultSignals();
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int n = open("/dev/null", O_RDWR);
      if (!torqtest::MakeStandardStreams(n, n, e)) _exit(126);
      for (const std::string& v : env) putenv(strdup(v.c_str()));
      if (member) {
        umask(002);
        if (setgroups(1, &member->gid) != 0 || setgid(member->gid) != 0 || setuid(member->uid) != 0) _exit(126);
        torqtest::TieToTest();
      }
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }
  // Waits until process `pid` holds a descriptor whose file name contains `part`: one opened
  // to read or write it, or with `pathToo` also a path descriptor (O_PATH), which only holds it.
  static bool WaitForOpen(pid_t pid, const std::string& part, bool pathToo = false) {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int i = 0; i < 2000; ++i) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(fds, error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (error || target.string().find(part) == std::string::npos) continue;
        if (pathToo || !IsPathDescriptor(pid, entry.path().filename().string())) return true;
      }
      usleep(5000);
    }
    return false;
  }
  // Waits until process `pid` is in a read of a file it holds whose name contains `part` (a
  // FIFO whose writer waits, say), as /proc/PID/syscall shows: seen after an open of another
  // file, it tells that the step which made that open is done.
  // A minute at most: a busy machine may put the run aside for long between its steps.
  static bool WaitForReadOf(pid_t pid, const std::string& part) {
    const std::string proc = "/proc/" + std::to_string(pid);
    for (int i = 0; i < 12000; ++i) {
      // "0 0x5 ..." for a read of descriptor 5; "running" while it runs.
      std::istringstream call(ReadFile(proc + "/syscall"));
      long number = -1;
      unsigned long fd = 0;
      if (call >> number >> std::hex >> fd && number == SYS_read) {
        std::error_code error;
        const fs::path target = fs::read_symlink(proc + "/fd/" + std::to_string(fd), error);
        if (!error && target.string().find(part) != std::string::npos) return true;
      }
      usleep(5000);
    }
    return false;
  }
  static bool IsPathDescriptor(pid_t pid, const std::string& fd) {
    std::istringstream info(ReadFile("/proc/" + std::to_string(pid) + "/fdinfo/" + fd));
    for (std::string key; info >> key;) {
      if (key != "flags:") continue;
      unsigned long flags = 0;
      info >> std::oct >> flags;
      return (flags & O_PATH) != 0;
    }
    return false;
  }
  // The run's exit status (1000 + the signal that ended it). A run still going after
  // `limitSeconds` is killed (1009): a run that waits for ever fails its test, never hangs it.
  static int Wait(pid_t pid, int limitSeconds = 120) {
    return torqtest::ExitCode(torqtest::WaitAtMost(pid, limitSeconds));
  }
  // Environment for a run with one of the test libraries (preload/) loaded. The loader splits
  // LD_PRELOAD at blanks, so a full name there breaks in a checkout whose path holds one: the
  // bare name goes there, and the loader looks for it along LD_LIBRARY_PATH, split at colons only.
  static std::vector<std::string> Preload(const std::string& library, std::vector<std::string> env = {}) {
    std::string path = "LD_LIBRARY_PATH=" + std::string(TORQ_BIN_DIR);
    if (const char* more = std::getenv("LD_LIBRARY_PATH"); more != nullptr && *more != '\0') path += std::string(":") + more;
    std::string asan = "ASAN_OPTIONS=verify_asan_link_order=0";
    if (const char* options = std::getenv("ASAN_OPTIONS")) asan += std::string(":") + options;
    env.push_back("LD_PRELOAD=" + library);
    env.push_back(path);
    env.push_back(asan);
    return env;
  }

  // Compresses `inputs` into `container`, storing names without their folders.
  RunResult Compress(const std::string& inputs, const std::string& container, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"compress", "torqin=" + inputs, "torqfile=" + container, "options=nopath",
                                  "show=error"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  // No temporary of a run left in the test folder, or in its sub-folder `folder`.
  void ExpectNoTemporaries(const std::string& folder = "") {
    for (const auto& entry : fs::directory_iterator(folder.empty() ? dir_ : P(folder))) {
      EXPECT_EQ(entry.path().filename().string().find(".torq4-"), std::string::npos) << entry.path();
    }
  }

  static constexpr uid_t kNobody = torqtest::kNobody;

  // Runs `work` in a child process as the user nobody; whether it ran to its end.
  static bool AsNobody(const std::function<bool()>& work) {
    const pid_t pid = torqtest::ForkTiedToTest();
    if (pid == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
      torqtest::TieToTest();
      _exit(work() ? 0 : 1);
    }
    return Wait(pid) == 0;
  }

  // Runs torq4 as the user nobody in the test folder (which must let nobody in), standard
  // input from /dev/null. The program and its data files are copied into the test folder
  // first: the build folder may be closed to other users.
  RunResult RunAsNobody(const std::vector<std::string>& args) {
    std::vector<std::string> all{OthersBin()};
    all.insert(all.end(), args.begin(), args.end());
    const std::string folder = dir_.string(), out = S(".out-nobody"), err = S(".err-nobody");
    const pid_t pid = torqtest::ForkTiedToTest();
    if (pid == 0) {
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int n = open("/dev/null", O_RDONLY);
      if (chdir(folder.c_str()) != 0 || !torqtest::MakeStandardStreams(n, o, e)) _exit(126);
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
      torqtest::TieToTest();
      std::vector<char*> argv;
      for (std::string& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    RunResult r;
    r.status = Wait(pid, 60);
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }

  // The program and its data files copied into the test folder, for runs as other users (the
  // build folder may be closed to them): the program's name.
  std::string OthersBin() {
    const fs::path bin = dir_ / "bin";
    if (!fs::exists(bin / "torq4")) {
      fs::create_directories(bin);
      for (const char* name : {"torq4", "torqmsg.dat", "torqdef.dat"}) {
        fs::copy_file(fs::path(TORQ_BIN_DIR) / name, bin / name);
      }
    }
    return (bin / "torq4").string();
  }

  fs::path P(const std::string& name) const { return dir_ / name; }
  std::string S(const std::string& name) const { return P(name).string(); }
  // Why `name` cannot be given to a run (empty when it can): a full name longer than the 254
  // characters the program takes. Tests that restore a stored full name beneath their own
  // folder double its length, and skip where the temporary folder's path is too long for that.
  static std::string TooLong(const fs::path& name) {
    constexpr std::size_t kLongestName = 254;
    if (name.string().size() <= kLongestName) return {};
    return "the test folder's path is too long for the names this test makes: " + std::to_string(name.string().size()) +
           " characters, more than the " + std::to_string(kLongestName) + " a full name may have";
  }

  fs::path program_;
  fs::path dir_;
  std::optional<mode_t> savedMask_;  // the user's umask, while KeepOthersFromWriting holds
  bool defaultSignals_ = false;      // see DefaultSignalsInRuns
};

}  // namespace torq4test
