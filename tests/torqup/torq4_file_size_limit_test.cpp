// torq4 under a file-size limit (ulimit -f): a write over the limit fails and the run takes
// back what it wrote, instead of being ended half way by SIGXFSZ.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "torqup/torq4_runner.h"

namespace fs = std::filesystem;
using torq4test::ReadFile;
using torq4test::Torq4;
using torq4test::WriteFile;

namespace {

constexpr rlim_t kLimit = 64 * 1024;

class Torq4FileSizeLimit : public Torq4 {
 protected:
  // Runs torq4 in the folder with RLIMIT_FSIZE set in the child alone, under a time limit; the
  // wait status. Its error stream goes to `err` when given.
  int RunLimited(const std::vector<std::string>& args, std::string* err = nullptr) {
    std::vector<std::string> all{program_.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string errName = S(".err-limited");
    const pid_t pid = torqtest::ForkTiedToTest();
    if (pid == 0) {
      const rlimit limit{kLimit, kLimit};
      const int null = ::open("/dev/null", O_RDWR);
      const int errors = err != nullptr ? ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) : null;
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || ::chdir(dir_.c_str()) != 0 || null < 0 || errors < 0) ::_exit(126);
      if (!torqtest::MakeStandardStreams(null, null, errors)) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    const int status = torqtest::WaitAtMost(pid, 120);
    if (err != nullptr) {
      *err = ReadFile(errName);
      fs::remove(errName);
    }
    return status;
  }

  std::vector<std::string> Temporaries() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().starts_with(".torq4-")) found.push_back(e.path().filename().string());
    return found;
  }
};

std::string Incompressible(std::size_t size) {
  std::mt19937 random(7);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string Lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line " + std::to_string(i) + " of the sample\n";
  return text;
}

}  // namespace

TEST_F(Torq4FileSizeLimit, AWriteOverTheLimitFailsAndLeavesTheTargetAsItWas) {
  WriteFile(P("big.bin"), Incompressible(6 * kLimit));
  WriteFile(P("lines.txt"), Lines(20000));  // restores to well over the limit
  ASSERT_EQ(Run({"compress", "torqin=" + S("lines.txt"), "torqfile=" + S("lines.tq"), "show=none"}).status, 0);
  ASSERT_EQ(Run({"compress", "torqin=" + S("lines.txt"), "torqfile=" + S("old.tq"), "show=none"}).status, 0);
  WriteFile(P("out.txt"), Lines(100));

  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* target;
  };
  const Case cases[] = {
      {"a new container", {"compress", "torqin=" + S("big.bin"), "torqfile=" + S("new.tq"), "show=none"}, "new.tq"},
      {"a container replaced",
       {"compress", "torqin=" + S("big.bin"), "torqfile=" + S("old.tq"), "show=none"},
       "old.tq"},
      {"an output appended to",
       {"decompress", "torqfile=" + S("lines.tq"), "torqout=" + S("out.txt"), "append", "show=none"},
       "out.txt"},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> before =
        fs::exists(P(c.target)) ? std::optional(ReadFile(P(c.target))) : std::nullopt;
    const int status = RunLimited(c.args);
    ASSERT_TRUE(WIFEXITED(status)) << c.what << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), EFBIG) << c.what;
    EXPECT_EQ(Temporaries(), std::vector<std::string>{}) << c.what;
    if (before) {
      EXPECT_EQ(ReadFile(P(c.target)), *before) << c.what;
    } else {
      EXPECT_FALSE(fs::exists(P(c.target))) << c.what;
    }
  }
}

// A restore that fails over the limit names its output whether the write failed in the middle
// of the member or as the output closed (its last bytes written then), once.
TEST_F(Torq4FileSizeLimit, AFailedRestoreNamesItsOutputAtWhicheverStep) {
  struct Case {
    const char* what;
    int lines;
    const char* pattern;
    std::string named;
  };
  const Case cases[] = {
      {"the member's end, one output per member", 3000, "torqout=[]", S("uo/end.txt")},
      {"the member's end, one output", 3000, "torqout=one.txt", S("uo/one.txt")},
      {"the middle of the member", 20000, "torqout=[]", S("uo/end.txt")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(P("end.txt"), Lines(c.lines));
    fs::remove(P("d.tq"));
    ASSERT_EQ(Run({"compress", "torqin=end.txt", "torqfile=d.tq", "options=nopath", "show=none"}).status, 0);
    fs::remove_all(P("uo"));
    std::string err;
    const int status = RunLimited({"decompress", "torqfile=d.tq", c.pattern, "outpath=uo", "show=error"}, &err);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), EFBIG) << err;
    const std::string line = "torqout=" + c.named + "\n";
    const std::size_t at = err.find(line);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "named twice\n" << err;
    EXPECT_FALSE(fs::exists(P("uo/end.txt")));
    EXPECT_FALSE(fs::exists(P("uo/one.txt")));
  }
}

// A failed indelete run deletes nothing and names every input it keeps with its reason: the one
// stored whole before the failure, and the one the failure stopped.
TEST_F(Torq4FileSizeLimit, AFailedIndeleteNamesEveryInputKept) {
  WriteFile(P("small.txt"), Lines(20));
  WriteFile(P("big.rnd"), Incompressible(4 * kLimit));
  std::string err;
  const int status = RunLimited({"compress", "torqin=(" + S("small.txt") + "," + S("big.rnd") + ")",
                                 "torqfile=" + S("n.tq"), "informat=undefined", "indelete", "show=error"},
                                &err);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), EFBIG) << err;
  EXPECT_EQ(ReadFile(P("small.txt")), Lines(20));
  EXPECT_EQ(ReadFile(P("big.rnd")), Incompressible(4 * kLimit));
  for (const char* name : {"small.txt", "big.rnd"}) {
    EXPECT_NE(err.find("*ERROR* " + S(name) + ": "), std::string::npos) << name << "\n" << err;
  }
  EXPECT_NE(err.find(S("big.rnd") + ": the run failed before it was stored whole"), std::string::npos) << err;
}
