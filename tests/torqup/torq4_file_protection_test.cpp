// A run writes a file only as a plain open for writing by its caller would: a write-protected
// file is not replaced, a file the caller may write but not replace is written over in place,
// and a file the caller may write but not read is appended to. The runs as another user need
// root, to act as the user nobody (CI runs as root); they skip otherwise.
#include <sys/file.h>
#include <sys/stat.h>

#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

class Torq4FileProtection : public Torq4 {
 protected:
  void SetUp() override {
    Torq4::SetUp();
    if (::testing::Test::IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  }

  void Make(const std::string& name, const std::string& content, mode_t mode, uid_t owner = 0) {
    WriteFile(P(name), content);
    ASSERT_EQ(chown(S(name).c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(S(name).c_str(), mode), 0);
  }

  struct stat Info(const std::string& name) {
    struct stat info {};
    EXPECT_EQ(lstat(S(name).c_str(), &info), 0) << name;
    return info;
  }

  void ExpectNoTemporaries(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(P(folder))) {
      EXPECT_EQ(entry.path().filename().string().find(".torq4-"), std::string::npos) << entry.path();
    }
  }
};

TEST_F(Torq4FileProtection, AFileTheCallerMayNotWriteIsNotReplaced) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run torq4 as another user";
  fs::create_directories(P("W"));
  ASSERT_EQ(chmod(S("W").c_str(), 0777), 0);  // anyone may make and replace files here
  Make("W/pub.txt", "the new text\n", 0644);
  ASSERT_EQ(Run({"compress", "torqin=W/pub.txt", "torqfile=W/pub.tq", "options=nopath"}).status, 0);
  ASSERT_EQ(chmod(S("W/pub.tq").c_str(), 0644), 0);
  struct Case {
    const char* label;
    std::string file;
    uid_t owner;
    std::vector<std::string> args;
  };
  const std::vector<Case> cases{
      {"root's file, restored over", "W/r.txt", 0, {"decompress", "torqfile=W/pub.tq", "torqout=W/r.txt"}},
      {"nobody's own file, restored over", "W/r.txt", kNobody, {"decompress", "torqfile=W/pub.tq", "torqout=W/r.txt"}},
      {"root's container, added to", "W/ro.tq", 0, {"compress", "torqin=W/pub.txt", "torqfile=W/ro.tq", "add"}},
      {"root's container, written over", "W/ro.tq", 0, {"compress", "torqin=W/pub.txt", "torqfile=W/ro.tq"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Make(c.file, "protected\n", 0444, c.owner);
    std::vector<std::string> args = c.args;
    args.push_back("show=error");
    const RunResult r = RunAsNobody(args);
    EXPECT_EQ(r.status, 13) << r.err;
    EXPECT_NE(r.err.find(c.file.substr(2)), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(P(c.file)), "protected\n");
    EXPECT_EQ(Info(c.file).st_uid, c.owner);
    ExpectNoTemporaries("W");
    fs::remove(P(c.file));
  }
  // Root may write any file, as the kernel lets it: its mode stays.
  Make("W/r.txt", "protected\n", 0444);
  const RunResult r = Run({"decompress", "torqfile=W/pub.tq", "torqout=W/r.txt", "show=error"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("W/r.txt")), "the new text\n");
  EXPECT_EQ(Info("W/r.txt").st_mode & 07777, 0444u);
}

// A file the caller may write in a folder where it may not replace files (a folder it may not
// write; a sticky folder and another user's file) is written over in place, as a shell
// redirect writes it; add, which must keep the old members on failure, refuses it.
TEST_F(Torq4FileProtection, AFileTheCallerMayWriteButNotReplaceIsWrittenInPlace) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run torq4 as another user";
  fs::create_directories(P("g"));
  fs::create_directories(P("S"));
  ASSERT_EQ(chmod(S("S").c_str(), 01777), 0);
  Make("pub.txt", "the new text\n", 0644);
  ASSERT_EQ(Run({"compress", "torqin=pub.txt", "torqfile=pub.tq", "options=nopath"}).status, 0);
  ASSERT_EQ(chmod(S("pub.tq").c_str(), 0644), 0);
  for (const std::string file : {"g/w.txt", "S/w.txt"}) {
    SCOPED_TRACE(file);
    Make(file, "old text that is longer than the new\n", 0666);
    const RunResult r = RunAsNobody({"decompress", "torqfile=pub.tq", "torqout=" + file, "show=error"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(P(file)), "the new text\n");
    EXPECT_EQ(Info(file).st_uid, 0u);  // the same file, written
  }
  Make("g/c.tq", "", 0666);
  RunResult r = RunAsNobody({"compress", "torqin=pub.txt", "torqfile=g/c.tq", "options=nopath", "show=error"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Run({"decompress", "torqfile=g/c.tq", "torqout=back.txt", "show=error"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("back.txt")), "the new text\n");
  const std::string before = ReadFile(P("g/c.tq"));
  r = RunAsNobody({"compress", "torqin=pub.txt", "torqfile=g/c.tq", "options=nopath", "add", "show=error"});
  EXPECT_EQ(r.status, 13) << r.err;
  EXPECT_TRUE(ReadFile(P("g/c.tq")) == before);
}

// A shared log the caller may write but not read is appended to, as `>>` appends.
TEST_F(Torq4FileProtection, AppendToAFileTheCallerMayWriteButNotRead) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run torq4 as another user";
  Make("pub.txt", "the new text\n", 0644);
  ASSERT_EQ(Run({"compress", "torqin=pub.txt", "torqfile=pub.tq", "options=nopath"}).status, 0);
  ASSERT_EQ(chmod(S("pub.tq").c_str(), 0644), 0);
  Make("shared.log", "first line\n", 0622);
  const RunResult r = RunAsNobody({"decompress", "torqfile=pub.tq", "torqout=shared.log", "append", "show=error"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("shared.log")), "first line\nthe new text\n");
  EXPECT_EQ(Info("shared.log").st_mode & 07777, 0622u);
}

// A file another process holds locked is waited for at most TORQ_LOCK_WAIT seconds; then the
// run ends with a line that names the file and the process, and leaves everything as it was.
TEST_F(Torq4FileProtection, ALockWaitHasAnEnd) {
  WriteFile(P("a.txt"), "a line\n");
  ASSERT_EQ(Run({"compress", "torqin=a.txt", "torqfile=a.tq", "options=nopath"}).status, 0);
  WriteFile(P("out.txt"), "kept\n");
  const std::string container = ReadFile(P("a.tq"));
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"out.txt", {"decompress", "torqfile=a.tq", "torqout=out.txt"}},
      {"out.txt", {"decompress", "torqfile=a.tq", "torqout=out.txt", "append"}},
      {"a.tq", {"compress", "torqin=a.txt", "torqfile=a.tq"}},
      {"a.tq", {"compress", "torqin=a.txt", "torqfile=a.tq", "add"}},
  };
  for (const auto& [held, args] : cases) {
    SCOPED_TRACE(args.back());
    // Any process that may read a file may hold a lock on it.
    const int fd = open(S(held).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    std::vector<std::string> all = args;
    all.push_back("show=error");
    const RunResult r = Run(all, "", {"TORQ_LOCK_WAIT=2"});
    close(fd);
    EXPECT_NE(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(held + ": another process (" + std::to_string(getpid()) + ") is working on this file"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(held + ": another process holds this file locked"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(P("out.txt")), "kept\n");
    EXPECT_TRUE(ReadFile(P("a.tq")) == container);
    for (const auto& entry : fs::directory_iterator(dir_)) {
      EXPECT_EQ(entry.path().filename().string().find(".torq4-"), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
}  // namespace torq4test
