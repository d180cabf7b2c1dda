// A run writes a file only as a plain open for writing by its caller would: a write-protected
// file is not replaced, a file the caller may write but not replace is written over in place,
// and a file the caller may write but not read is appended to. The runs act as a user whom the
// modes hold back: nobody where the test may act as another user (root, who may write any
// file), else the test's own user. The cases of another user's file need the first, to make it.
#include <sys/file.h>
#include <sys/stat.h>

#include "rights.h"
#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

class Torq4FileProtection : public Torq4 {
 protected:
  void SetUp() override {
    Torq4::SetUp();
    if (::testing::Test::IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    Make("pub.txt", "the new text\n", 0644, Owner());
    ASSERT_EQ(Run({"compress", "torqin=pub.txt", "torqfile=pub.tq", "options=nopath"}).status, 0);
    ASSERT_EQ(chmod(S("pub.tq").c_str(), 0644), 0);
  }
  void TearDown() override {
    // A folder closed to its owner's writes is opened again, so that it can be removed.
    std::error_code ignored;
    if (fs::exists(P("g"))) fs::permissions(P("g"), fs::perms::owner_all, ignored);
    Torq4::TearDown();
  }

  // Why the runs cannot act as a user whom the modes hold back: the caller is one that no mode
  // holds back (a user namespace's root) and may not act as another user. Empty where they can.
  static std::string WhyNoUserHeldBack() {
    return Others() || !torqtest::WhyNotPastModes().empty() ? std::string() : torqtest::WhyNotOtherUsers();
  }
  // Whether the runs act as another user, nobody.
  static bool Others() { return torqtest::WhyNotOtherUsers().empty(); }
  // The user the runs act as.
  static uid_t User() { return Others() ? kNobody : geteuid(); }
  // The owner of the test's own files: root, or the test's own user.
  static uid_t Owner() { return geteuid(); }
  RunResult RunAsUser(const std::vector<std::string>& args) { return Others() ? RunAsNobody(args) : Run(args); }

  void Make(const std::string& name, const std::string& content, mode_t mode, uid_t owner) {
    WriteFile(P(name), content);
    if (Others()) {
      ASSERT_EQ(chown(S(name).c_str(), owner, owner), 0);
    }
    ASSERT_EQ(chmod(S(name).c_str(), mode), 0);
  }

  struct stat Info(const std::string& name) {
    struct stat info {};
    EXPECT_EQ(lstat(S(name).c_str(), &info), 0) << name;
    return info;
  }
};

TEST_F(Torq4FileProtection, AFileTheCallerMayNotWriteIsNotReplaced) {
  TORQ_NEED_RIGHT("other-users", WhyNoUserHeldBack());
  fs::create_directories(P("W"));
  ASSERT_EQ(chmod(S("W").c_str(), 0777), 0);  // anyone may make and replace files here
  struct Case {
    const char* label;
    std::string file;
    uid_t owner;
    std::vector<std::string> args;
  };
  std::vector<Case> cases{
      {"the user's own file, restored over", "W/r.txt", User(), {"decompress", "torqfile=pub.tq", "torqout=W/r.txt"}},
      {"the user's own container, added to", "W/ro.tq", User(), {"compress", "torqin=pub.txt", "torqfile=W/ro.tq", "add"}},
      {"the user's own container, written over", "W/ro.tq", User(), {"compress", "torqin=pub.txt", "torqfile=W/ro.tq"}},
  };
  if (Others()) {
    cases.push_back({"root's file, restored over", "W/r.txt", 0, {"decompress", "torqfile=pub.tq", "torqout=W/r.txt"}});
    cases.push_back({"root's container, added to", "W/ro.tq", 0, {"compress", "torqin=pub.txt", "torqfile=W/ro.tq", "add"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Make(c.file, "protected\n", 0444, c.owner);
    std::vector<std::string> args = c.args;
    args.push_back("show=error");
    const RunResult r = RunAsUser(args);
    EXPECT_EQ(r.status, 13) << r.err;
    EXPECT_NE(r.err.find(c.file.substr(2)), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(P(c.file)), "protected\n");
    EXPECT_EQ(Info(c.file).st_uid, c.owner);
    ExpectNoTemporaries("W");
    fs::remove(P(c.file));
  }
  if (torqtest::WhyNotPastModes().empty()) {
    // Root may write any file, as the kernel lets it: its mode stays.
    Make("W/r.txt", "protected\n", 0444, 0);
    const RunResult r = Run({"decompress", "torqfile=pub.tq", "torqout=W/r.txt", "show=error"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(P("W/r.txt")), "the new text\n");
    EXPECT_EQ(Info("W/r.txt").st_mode & 07777, 0444u);
  }
}

// A file the caller may write in a folder where it may not replace files (a folder closed to
// its writes; with root, also a sticky folder and another user's file) is written over in
// place, as a shell redirect writes it; add, which must keep the old members on failure,
// refuses it.
TEST_F(Torq4FileProtection, AFileTheCallerMayWriteButNotReplaceIsWrittenInPlace) {
  TORQ_NEED_RIGHT("other-users", WhyNoUserHeldBack());
  fs::create_directories(P("g"));
  Make("g/w.txt", "old text that is longer than the new\n", 0666, Owner());
  Make("g/c.tq", "", 0666, Owner());
  ASSERT_EQ(chmod(S("g").c_str(), 0555), 0);
  std::vector<std::string> files{"g/w.txt"};
  if (Others()) {
    fs::create_directories(P("S"));
    ASSERT_EQ(chmod(S("S").c_str(), 01777), 0);
    Make("S/w.txt", "old text that is longer than the new\n", 0666, 0);
    files.push_back("S/w.txt");
  }
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const ino_t inode = Info(file).st_ino;
    const RunResult r = RunAsUser({"decompress", "torqfile=pub.tq", "torqout=" + file, "show=error"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(P(file)), "the new text\n");
    EXPECT_EQ(Info(file).st_ino, inode);  // the same file, written
  }
  RunResult r = RunAsUser({"compress", "torqin=pub.txt", "torqfile=g/c.tq", "options=nopath", "show=error"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Run({"decompress", "torqfile=g/c.tq", "torqout=back.txt", "show=error"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("back.txt")), "the new text\n");
  const std::string before = ReadFile(P("g/c.tq"));
  r = RunAsUser({"compress", "torqin=pub.txt", "torqfile=g/c.tq", "options=nopath", "add", "show=error"});
  EXPECT_EQ(r.status, 13) << r.err;
  EXPECT_TRUE(ReadFile(P("g/c.tq")) == before);
}

// A log the caller may write but not read (root's shared log of mode 622, or the user's own
// file of mode 222) is appended to, as `>>` appends.
TEST_F(Torq4FileProtection, AppendToAFileTheCallerMayWriteButNotRead) {
  TORQ_NEED_RIGHT("other-users", WhyNoUserHeldBack());
  const mode_t mode = Others() ? 0622 : 0222;
  Make("shared.log", "first line\n", mode, Owner());
  const RunResult r = RunAsUser({"decompress", "torqfile=pub.tq", "torqout=shared.log", "append", "show=error"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Info("shared.log").st_mode & 07777, mode);
  ASSERT_EQ(chmod(S("shared.log").c_str(), 0644), 0);  // so that the test may read it
  EXPECT_EQ(ReadFile(P("shared.log")), "first line\nthe new text\n");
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
    EXPECT_EQ(r.status, 11) << r.err;
    EXPECT_NE(r.err.find(held + ": another process (" + std::to_string(getpid()) + ") is working on this file"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(held + ": another process holds this file locked"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(P("out.txt")), "kept\n");
    EXPECT_TRUE(ReadFile(P("a.tq")) == container);
    ExpectNoTemporaries();
  }
}

}  // namespace
}  // namespace torq4test
