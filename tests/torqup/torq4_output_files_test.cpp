// How a restore puts its outputs on the disk: a replaced output keeps what it was (mode, links),
// a name that is not a regular file is written in place, and a failure names the output the
// user asked for with the system's own reason.
#include <sys/mount.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "own_mounts.h"
#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

constexpr char kText[] = "first line\nsecond line\n";

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

mode_t CurrentUmask() {
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

class Torq4OutputFiles : public Torq4 {
 protected:
  void SetUp() override {
    Torq4::SetUp();
    WriteFile(P("a.txt"), kText);
    const RunResult r = Run({"compress", "torqin=" + S("a.txt"), "torqfile=" + S("c.tq"), "show=none"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void TearDown() override {
    if (!mounted_.empty()) umount2(mounted_.c_str(), MNT_DETACH);
    Torq4::TearDown();
  }

  RunResult Restore(const std::string& output, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"decompress", "torqfile=" + S("c.tq"), "torqout=" + output, "show=error"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  std::string mounted_;
};

// An output restored over an existing file keeps its mode; a link stays a link and the file it
// names is replaced; a new output gets the mode a plain create gives. Another hard link keeps
// the old data: the output is a new file.
TEST_F(Torq4OutputFiles, ReplacedOutputKeepsModeAndLinks) {
  struct Case {
    const char* label;
    const char* before;  // the old output's text; null: none
    mode_t mode;         // its mode
    const char* link;    // the output name is a link to this name; null: the output itself
  };
  const mode_t created = 0666 & ~CurrentUmask();
  const Case cases[] = {
      {"private file", "old", 0600, nullptr},
      {"group-readable file", "old", 0640, nullptr},
      {"new file", nullptr, created, nullptr},
      {"link to a file", "old", 0600, "target.txt"},
      {"link to a file not there yet", nullptr, created, "target.txt"},
      {"link into another folder", "old", 0604, "sub/deep.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(P("o"));
    fs::create_directories(P("o/sub"));
    const fs::path file = c.link != nullptr ? P("o") / c.link : P("o/out.txt");
    if (c.before != nullptr) {
      WriteFile(file, c.before);
      fs::permissions(file, static_cast<fs::perms>(c.mode));
    }
    if (c.link != nullptr) fs::create_symlink(c.link, P("o/out.txt"));
    const RunResult r = Restore(S("o/out.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(file), kText);
    EXPECT_EQ(ModeOf(file), c.mode);
    EXPECT_EQ(fs::is_symlink(P("o/out.txt")), c.link != nullptr);
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(P("o"))) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> want{"out.txt", "sub"};
    if (c.link != nullptr) want.push_back(fs::path(c.link).filename().string());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want) << "a temporary was left behind";
  }
  // Run by root, a replaced output keeps its owner and group too.
  if (geteuid() == 0) {
    WriteFile(P("o/owned.txt"), "old");
    ASSERT_EQ(chown(P("o/owned.txt").c_str(), 65534, 65534), 0);
    ASSERT_EQ(Restore(S("o/owned.txt")).status, 0);
    struct stat info {};
    ASSERT_EQ(stat(P("o/owned.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
  }
  // A hard link to the old output keeps the old data.
  WriteFile(P("o/hard.txt"), "old");
  fs::remove(P("o/out.txt"));
  fs::create_hard_link(P("o/hard.txt"), P("o/out.txt"));
  ASSERT_EQ(Restore(S("o/out.txt")).status, 0);
  EXPECT_EQ(ReadFile(P("o/out.txt")), kText);
  EXPECT_EQ(ReadFile(P("o/hard.txt")), "old");
}

// Under umask 022 a new file grants no permission bit that its sources lack: a container none
// that one of its inputs lacks, an output none that its container lacks (standard input counts
// as 0666), and none beyond 0666 less the umask. A file written over keeps its own mode.
TEST_F(Torq4OutputFiles, NewFilesGrantNoMoreThanTheirSources) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, mode_t>> modes;  // made (a text, or a copy of c.tq) or chmodded
    std::vector<std::string> args;
    const char* standardInput;  // a file in the test folder; null: none
    const char* result;
    mode_t want;
  };
  const Case cases[] = {
      {"container of a private input", {{"s.txt", 0600}}, {"compress", "torqin=s.txt", "torqfile=new.tq"},
       nullptr, "new.tq", 0600},
      {"container of two inputs", {{"s.txt", 0604}, {"t.txt", 0660}},
       {"compress", "torqin=(s.txt,t.txt)", "torqfile=new.tq"}, nullptr, "new.tq", 0600},
      {"container of a group-readable input", {{"s.txt", 0640}}, {"compress", "torqin=s.txt", "torqfile=new.tq"},
       nullptr, "new.tq", 0640},
      {"container of an open input", {{"s.txt", 0777}}, {"compress", "torqin=s.txt", "torqfile=new.tq"},
       nullptr, "new.tq", 0644},
      {"container of standard input", {{"s.txt", 0600}}, {"compress", "torqin=", "torqfile=new.tq"},
       "s.txt", "new.tq", 0644},
      {"new container of an add", {{"s.txt", 0600}}, {"compress", "torqin=s.txt", "torqfile=new.tq", "add"},
       nullptr, "new.tq", 0600},
      {"container added to", {{"s.txt", 0600}, {"old.tq", 0644}},
       {"compress", "torqin=s.txt", "torqfile=old.tq", "add"}, nullptr, "old.tq", 0600},
      {"container added to, two inputs", {{"s.txt", 0660}, {"t.txt", 0664}, {"old.tq", 0664}},
       {"compress", "torqin=(s.txt,t.txt)", "torqfile=old.tq", "add"}, nullptr, "old.tq", 0660},
      {"private container added to", {{"s.txt", 0644}, {"old.tq", 0600}},
       {"compress", "torqin=s.txt", "torqfile=old.tq", "add"}, nullptr, "old.tq", 0600},
      {"container written over", {{"s.txt", 0600}, {"old.tq", 0664}}, {"compress", "torqin=s.txt", "torqfile=old.tq"},
       nullptr, "old.tq", 0664},
      {"output of a private container", {{"c.tq", 0600}}, {"decompress", "torqfile=c.tq", "torqout=new.txt"},
       nullptr, "new.txt", 0600},
      {"outputs by stored name", {{"c.tq", 0640}}, {"decompress", "torqfile=c.tq", "torqout=[]", "outpath=o"},
       nullptr, "o/a.txt", 0640},
      {"output of standard input", {{"c.tq", 0600}}, {"decompress", "torqfile=", "torqout=new.txt"},
       "c.tq", "new.txt", 0644},
      {"new output appended to", {{"c.tq", 0600}}, {"decompress", "torqfile=c.tq", "torqout=new.txt", "append"},
       nullptr, "new.txt", 0600},
      {"output appended to", {{"c.tq", 0600}, {"old.txt", 0644}},
       {"decompress", "torqfile=c.tq", "torqout=old.txt", "append"}, nullptr, "old.txt", 0644},
      {"output written over", {{"c.tq", 0600}, {"old.txt", 0664}}, {"decompress", "torqfile=c.tq", "torqout=old.txt"},
       nullptr, "old.txt", 0664},
  };
  const mode_t mask = umask(022);
  const std::string container = ReadFile(P("c.tq"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* name : {"s.txt", "t.txt", "c.tq", "new.tq", "old.tq", "new.txt", "old.txt", "o"}) {
      fs::remove_all(P(name));
    }
    WriteFile(P("c.tq"), container);
    for (const auto& [name, mode] : c.modes) {
      if (!fs::exists(P(name))) WriteFile(P(name), name.ends_with(".tq") ? container : std::string(kText));
      fs::permissions(P(name), static_cast<fs::perms>(mode));
    }
    std::vector<std::string> args(c.args);
    args.push_back("options=nopath");
    args.push_back("show=error");
    const RunResult r = Run(args, c.standardInput != nullptr ? S(c.standardInput) : "");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ModeOf(P(c.result)), c.want) << std::oct << ModeOf(P(c.result));
  }
  umask(mask);
}

// An output the run itself wrote earlier is no file that existed before it: replaced or appended
// to by a later container, it grants no bit that a source of what it now holds lacks.
TEST_F(Torq4OutputFiles, RunsOwnEarlierOutputGrantsNoMoreThanItsSources) {
  struct Case {
    mode_t first, second;  // the two containers' modes, in the order read
    bool append;
    mode_t want;
  };
  const Case cases[] = {
      {0644, 0600, false, 0600}, {0644, 0600, true, 0600}, {0600, 0644, true, 0600},
      {0644, 0640, false, 0640}, {0644, 0640, true, 0640}, {0640, 0604, true, 0600},
  };
  const mode_t mask = umask(022);
  const std::string container = ReadFile(P("c.tq"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + " " + std::to_string(c.second) + (c.append ? " append" : " replace"));
    fs::remove(P("out.txt"));
    WriteFile(P("one.tq"), container);
    WriteFile(P("two.tq"), container);
    fs::permissions(P("one.tq"), static_cast<fs::perms>(c.first));
    fs::permissions(P("two.tq"), static_cast<fs::perms>(c.second));
    std::vector<std::string> args{"decompress", "torqfile=(" + S("one.tq") + "," + S("two.tq") + ")",
                                  "torqout=" + S("out.txt"), "show=error"};
    if (c.append) args.push_back("append");
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ModeOf(P("out.txt")), c.want) << std::oct << ModeOf(P("out.txt"));
  }
  umask(mask);
}

// A file that stood there before the run keeps its mode however often the run writes it, as it
// does when written once.
TEST_F(Torq4OutputFiles, AFileThereBeforeTheRunKeepsItsModeHoweverOftenItIsWritten) {
  struct Case {
    mode_t before;     // the output's mode before the run
    mode_t container;  // each container's
    int times;         // how many containers the run restores into it
  };
  const Case cases[] = {{0666, 0644, 1}, {0666, 0644, 2}, {0604, 0600, 2}, {0640, 0644, 3}};
  const mode_t mask = umask(022);
  const std::string container = ReadFile(P("c.tq"));
  WriteFile(P("pub.tq"), container);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " written " + std::to_string(c.times) + " times");
    fs::permissions(P("pub.tq"), static_cast<fs::perms>(c.container));
    WriteFile(P("ex.txt"), "there before\n");
    fs::permissions(P("ex.txt"), static_cast<fs::perms>(c.before));
    std::string containers = S("pub.tq");
    for (int i = 1; i < c.times; ++i) containers.append(",").append(S("pub.tq"));
    const RunResult r =
        Run({"decompress", "torqfile=(" + containers + ")", "torqout=" + S("ex.txt"), "show=error"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(P("ex.txt")), kText);
    EXPECT_EQ(ModeOf(P("ex.txt")), c.before) << std::oct << ModeOf(P("ex.txt"));
  }
  umask(mask);
}

// An output name that leads to the container itself, through a link, is refused (85) and the
// container stays as it was.
TEST_F(Torq4OutputFiles, OutputLinkedToTheContainerIsRefused) {
  const std::string before = ReadFile(P("c.tq"));
  fs::create_symlink("c.tq", P("same.txt"));
  const RunResult r = Restore(S("same.txt"));
  EXPECT_EQ(r.status, 85) << r.err;
  EXPECT_EQ(ReadFile(P("c.tq")), before);
  EXPECT_TRUE(fs::is_symlink(P("same.txt")));
}

// Names that are not regular files are written in place, never replaced: /dev/stdout (even
// when standard output is a file), /dev/null and a link to it.
TEST_F(Torq4OutputFiles, NonRegularOutputsAreWrittenInPlace) {
  fs::create_symlink("/dev/null", P("null.lnk"));
  for (const std::string output : {"/dev/stdout", "/dev/null", "null.lnk"}) {
    SCOPED_TRACE(output);
    const RunResult r = Restore(output);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, output == "/dev/stdout" ? kText : "");
  }
  EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_TRUE(fs::is_symlink(P("null.lnk")));
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_FALSE(e.path().filename().string().starts_with(".torq4-")) << e.path();
  }
}

// An output whose folder cannot be written: the message names the output the user asked for
// and gives the system's reason; no temporary name, no unknown error text.
TEST_F(Torq4OutputFiles, UnwritableFolderIsNamedWithTheSystemReason) {
  fs::create_directories(P("locked"));
  std::string reason = "Permission denied";
  if (geteuid() == 0) {
    // The owner's permission bits do not hold root back: a read-only file system does.
    torqtest::KeepMountsToThisProcess();
    ASSERT_EQ(mount("tmpfs", P("locked").c_str(), "tmpfs", MS_RDONLY, "size=64k"), 0) << strerror(errno);
    mounted_ = S("locked");
    reason = "Read-only file system";
  } else {
    fs::permissions(P("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  }
  // The run ends with the code the system refuses a new file there with.
  const int probe = open(S("locked/probe").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const int refused = probe < 0 ? errno : 0;
  if (probe >= 0) close(probe);
  const RunResult r = Restore(S("locked/out.txt"));
  if (geteuid() != 0) fs::permissions(P("locked"), fs::perms::owner_all);
  EXPECT_NE(refused, 0) << "the folder takes new files";
  EXPECT_EQ(r.status, refused);
  EXPECT_NE(r.err.find("torqout=" + S("locked/out.txt")), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(reason), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(".torq4-"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("unknown"), std::string::npos) << r.err;
  // A folder in the output's name that is a file: the system's reason, not a pattern's.
  const RunResult file = Restore(S("a.txt") + "/out.txt");
  EXPECT_EQ(file.status, 20) << file.err;  // ENOTDIR, tagged as the output's
  EXPECT_NE(file.err.find("Not a directory"), std::string::npos) << file.err;
  EXPECT_NE(file.err.find(S("a.txt") + "/out.txt"), std::string::npos) << file.err;
  EXPECT_EQ(file.err.find("substitution"), std::string::npos) << file.err;
}

// A restore whose output write fails (here: a file size limit) ends with the record layer's
// system code as it is, untagged, names the output and leaves the old output as it was.
TEST_F(Torq4OutputFiles, OutputWriteErrorKeepsItsCode) {
  std::string big;
  for (int i = 0; big.size() < 300000; ++i) big += "line " + std::to_string(i * 7919 % 100003) + " of text\n";
  WriteFile(P("big.txt"), big);
  ASSERT_EQ(Run({"compress", "torqin=" + S("big.txt"), "torqfile=" + S("big.tq"), "show=none"}).status, 0);
  WriteFile(P("out.txt"), "old");
  const fs::path torq4 = program_;
  program_ = "/bin/sh";
  // The limit in blocks of 512 bytes; the signal it raises is ignored, so the write fails.
  const RunResult r = Run({"-c", "trap '' XFSZ; ulimit -f 128 && exec \"$0\" \"$@\"", torq4.string(), "decompress",
                           "torqfile=" + S("big.tq"), "torqout=" + S("out.txt"), "show=error"});
  program_ = torq4;
  EXPECT_EQ(r.status, 0x1B) << r.err;
  EXPECT_NE(r.err.find("*ERROR* 0x0F00001B"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("torqout=" + S("out.txt")), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(P("out.txt")), "old");
}

// A container named by a link to a file on another file system: its temporary is made beside
// the file, so adding to it works and the link stays.
TEST_F(Torq4OutputFiles, ContainerLinkedToAnotherFileSystemTakesAdds) {
  // A second file system needs a mount, which only root may make (CI runs as root).
  if (geteuid() != 0) GTEST_SKIP() << "needs a second file system: only root may mount one";
  fs::create_directories(P("other"));
  torqtest::KeepMountsToThisProcess();
  ASSERT_EQ(mount("tmpfs", P("other").c_str(), "tmpfs", 0, "size=1m"), 0) << strerror(errno);
  mounted_ = S("other");
  fs::copy_file(P("c.tq"), P("other/c.tq"));
  fs::create_symlink(P("other/c.tq"), P("link.tq"));
  WriteFile(P("b.txt"), "added\n");
  RunResult r = Run({"compress", "torqin=" + S("b.txt"), "torqfile=" + S("link.tq"), "options=nopath", "add",
                     "show=error"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(P("link.tq")));
  r = Run({"decompress", "torqfile=" + S("link.tq"), "torqout=[]", "outpath=" + S("out"), "show=error"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("out/b.txt")), "added\n");
}

}  // namespace
}  // namespace torq4test
