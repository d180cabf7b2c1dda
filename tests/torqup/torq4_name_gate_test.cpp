// Every name a run opens passes one gate: a name taken from a container stays beneath the
// output folder, a link in a sticky, world-writable folder steers no read either, and no hard
// link there receives a write. The tests make their own sticky folder, so they hold whatever
// the machine's fs.protected_* settings are. "Another user" is nobody when the test runs as
// root; the cases that need one skip otherwise.
#include <sys/stat.h>

#include <map>

#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

class Torq4NameGate : public Torq4 {
 protected:
  void SetUp() override {
    Torq4::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(P("S"));
    ASSERT_EQ(chmod(P("S").c_str(), 01777), 0);
  }

  // Whether the test may make entries as another user, nobody.
  static bool Others() { return torqtest::WhyNotOtherUsers().empty(); }
  // Runs `work` as the user who plants entries: nobody where the test may act as nobody and its
  // runs may still write in nobody's folders (root), else the test's own user (the rules on
  // names from a container and on hard links hold whoever made the entry).
  static bool AsPlanter(const std::function<bool()>& work) {
    return Others() && torqtest::WhyNotPastModes().empty() ? AsNobody(work) : work();
  }
};

// A member's stored name is walked beneath the output folder: a link on its way (in an
// ordinary folder another user made there), the last one included, that leads out of it by an
// absolute text or by "..", is refused with 13 and named, and the run goes on with the next
// member. A link that stays beneath is followed.
TEST_F(Torq4NameGate, StoredNamesStayBeneathTheOutputFolder) {
  if (const std::string why = TooLong(P("S/" + S("src/sub/report.txt").substr(1))); !why.empty()) GTEST_SKIP() << why;
  WriteFile(P("src/sub/report.txt"), "member one\n");
  WriteFile(P("src/other.txt"), "member two\n");
  ASSERT_EQ(Run({"compress", "torqin=" + S("src/sub/report.txt"), "torqfile=c.tq", "show=error"}).status, 0);
  ASSERT_EQ(Run({"compress", "torqin=" + S("src/other.txt"), "torqfile=c.tq", "add", "show=error"}).status, 0);
  WriteFile(P("victim.txt"), "victim\n");
  ASSERT_EQ(chmod(P("victim.txt").c_str(), 0600), 0);
  fs::create_directories(P("out"));
  // "[*]" writes the whole stored path (the test folder's, less its leading '/') below outpath.
  const std::string whole = "S" + S("src");
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string folder;  // made by the planter, with the link `link` -> `to` in it
    std::string link, to;
    std::string other;   // where the next member lands
  };
  const std::vector<Case> cases{
      {"[*]: the member's own name a link out", {"torqout=[*]", "outpath=S"}, whole + "/sub", "report.txt",
       S("victim.txt"), whole + "/other.txt"},
      {"[*]: a folder on the way a link out", {"torqout=[*]", "outpath=S"}, whole, "sub", S("out"),
       whole + "/other.txt"},
      {"[]: a link out in another user's folder", {"torqout=[]", "outpath=S/restore"}, "S/restore", "report.txt",
       S("victim.txt"), "S/restore/other.txt"},
      {"[]: a link out by ..", {"torqout=[]", "outpath=S/restore"}, "S/restore", "report.txt", "../../victim.txt",
       "S/restore/other.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(P("S/restore"));
    fs::remove_all(P("S/" + S("").substr(1)));
    const std::string folder = S(c.folder), link = S(c.folder + "/" + c.link);
    ASSERT_TRUE(AsPlanter([&] {
      std::error_code error;
      fs::create_directories(folder, error);
      return !error && symlink(c.to.c_str(), link.c_str()) == 0;
    }));
    std::vector<std::string> args{"decompress", "torqfile=c.tq", "show=error"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 13) << r.err;
    EXPECT_NE(r.err.find(c.folder + "/" + c.link), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(P("victim.txt")), "victim\n");
    EXPECT_FALSE(fs::exists(P("out/report.txt")));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(P(c.other)), "member two\n");
    ExpectNoTemporaries(c.folder);
  }
  // A link that stays beneath the output folder leads where it says.
  fs::remove_all(P("S/restore"));
  ASSERT_TRUE(AsPlanter([&] {
    std::error_code error;
    fs::create_directories(P("S/restore"), error);
    return !error && symlink("kept.txt", P("S/restore/report.txt").c_str()) == 0;
  }));
  const RunResult r = Run({"decompress", "torqfile=c.tq", "torqout=[]", "outpath=S/restore", "show=error"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(P("S/restore/kept.txt")), "member one\n");
  EXPECT_EQ(ReadFile(P("S/restore/other.txt")), "member two\n");
}

// Another user's link in a sticky, world-writable folder is followed for no read: not for an
// input typed or matched by a wildcard, a container, a parameter, password or code-table file.
// The run names it and ends with 13; a wildcard passes over it and goes on with the others.
TEST_F(Torq4NameGate, ReadsKeepTheStickyFolderRule) {
  TORQ_NEED_RIGHT("other-users", torqtest::WhyNotOtherUsers());  // to make a link as another user
  WriteFile(P("priv/secret.txt"), "root only\n");
  ASSERT_EQ(chmod(P("priv/secret.txt").c_str(), 0600), 0);
  WriteFile(P("S/a.txt"), "an input\n");
  WriteFile(P("priv/pw.txt"), "password=abc\n");
  WriteFile(P("priv/run.par"), "mode=cx8\n");
  WriteFile(P("priv/tab.bin"), std::string(256, 'x'));
  WriteFile(P("a.txt"), "an input\n");
  ASSERT_EQ(Compress("a.txt", "priv/c.tq").status, 0);
  const std::map<std::string, std::string> links{{"S/zz", "priv/secret.txt"},
                                                 {"S/c.tq", "priv/c.tq"},
                                                 {"S/pw.txt", "priv/pw.txt"},
                                                 {"S/run.par", "priv/run.par"},
                                                 {"S/tab.bin", "priv/tab.bin"}};
  for (const auto& [link, to] : links) {
    const std::string from = S(link), target = S(to);
    ASSERT_TRUE(AsNobody([&] { return symlink(target.c_str(), from.c_str()) == 0; }));
  }
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string named;
  };
  const std::vector<Case> cases{
      {"input typed", {"compress", "torqin=S/zz", "torqfile=w.tq", "mode=cx8"}, "S/zz"},
      {"container", {"decompress", "torqfile=S/c.tq", "torqout=r.txt"}, "S/c.tq"},
      {"password file", {"compress", "torqin=a.txt", "torqfile=w.tq", "mode=adc", "pafile=S/pw.txt"}, "S/pw.txt"},
      {"parameter file", {"compress", "torqin=a.txt", "torqfile=w.tq", "parfile=S/run.par"}, "S/run.par"},
      {"code table", {"compress", "torqin=a.txt", "torqfile=w.tq", "translate=tab1", "codetable=S/tab.bin"},
       "S/tab.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> args = c.args;
    args.push_back("show=error");
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 13) << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(P("w.tq")));
    EXPECT_FALSE(fs::exists(P("r.txt")));
  }
  // A wildcard passes over the link, packs the other match and ends with 13.
  const RunResult r = Run({"compress", "torqin=S/*", "torqfile=w.tq", "options=nopath", "show=error"});
  EXPECT_EQ(r.status, 13) << r.err;
  EXPECT_NE(r.err.find("S/zz"), std::string::npos) << r.err;
  ASSERT_EQ(Run({"decompress", "torqfile=w.tq", "torqout=[]", "outpath=r", "show=error"}).status, 0);
  EXPECT_EQ(ReadFile(P("r/a.txt")), "an input\n");
  EXPECT_FALSE(fs::exists(P("r/zz")));
  EXPECT_FALSE(fs::exists(P("r/c.tq")));
  EXPECT_FALSE(fs::exists(P("r/tab.bin")));
  // So does a wildcard of containers.
  ASSERT_EQ(Compress("a.txt", "S/g.tq").status, 0);
  const RunResult restored = Run({"decompress", "torqfile=S/*.tq", "torqout=[]", "outpath=r2", "show=error"});
  EXPECT_EQ(restored.status, 13) << restored.err;
  EXPECT_NE(restored.err.find("S/c.tq"), std::string::npos) << restored.err;
  EXPECT_EQ(ReadFile(P("r2/a.txt")), "an input\n");
}

// A wildcard's folder is walked by the gate and listed through the folder it reached: another
// user's link in a sticky folder, to a folder the caller may read, lists nothing. The pattern is
// named with the rule, the run ends with 13, and no name of that folder is shown.
TEST_F(Torq4NameGate, AWildcardsFolderIsWalkedByTheGate) {
  TORQ_NEED_RIGHT("other-users", torqtest::WhyNotOtherUsers());  // to make a link as another user
  WriteFile(P("a.txt"), "an input\n");
  ASSERT_EQ(Compress("a.txt", "priv/c.tq").status, 0);
  WriteFile(P("priv/hidden-name.txt"), "root only\n");
  ASSERT_EQ(chmod(P("priv").c_str(), 0700), 0);
  const std::string from = S("S/lnk"), to = S("priv");
  ASSERT_TRUE(AsNobody([&] { return symlink(to.c_str(), from.c_str()) == 0; }));
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"compress", "torqin=S/lnk/*", "torqfile=w.tq"}, "S/lnk/*"},
      {{"decompress", "torqfile=S/lnk/*.tq", "torqout=r.txt"}, "S/lnk/*.tq"},
  };
  for (const auto& [given, pattern] : cases) {
    SCOPED_TRACE(pattern);
    std::vector<std::string> args = given;
    args.push_back("show=error");
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 13) << r.err;
    EXPECT_NE(r.err.find(pattern + ": another user's link in a shared (sticky) folder is not followed"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("hidden-name"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("c.tq"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(P("w.tq")));
    EXPECT_FALSE(fs::exists(P("r.txt")));
  }
}

// In a sticky, world-writable folder a regular file with more than one link is not appended
// to, whoever owns it (the other link may be a file another user means the run to write),
// nor written in place. Replaced whole, it becomes a new file and the other link keeps its bytes.
TEST_F(Torq4NameGate, AHardLinkInAStickyFolderReceivesNothing) {
  WriteFile(P("a.txt"), "new text\n");
  ASSERT_EQ(Compress("a.txt", "c.tq").status, 0);
  WriteFile(P("victim.conf"), "setting\n");
  ASSERT_EQ(link(P("victim.conf").c_str(), P("S/out.txt").c_str()), 0);
  const RunResult r = Run({"decompress", "torqfile=c.tq", "torqout=S/out.txt", "append", "show=error"});
  EXPECT_EQ(r.status, 13) << r.err;
  EXPECT_NE(r.err.find("S/out.txt"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(P("victim.conf")), "setting\n");
  ExpectNoTemporaries("S");
  const RunResult replaced = Run({"decompress", "torqfile=c.tq", "torqout=S/out.txt", "show=error"});
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(ReadFile(P("S/out.txt")), "new text\n");
  EXPECT_EQ(ReadFile(P("victim.conf")), "setting\n");
  // A caller who may write the file but not rename over it (nobody, the file root's in root's
  // sticky folder) would write it in place: refused too.
  if (!Others()) {
    std::cout << "[ SKIPPED  ] a hard link written in place: " << torqtest::WhyNotOtherUsers() << "\n";
    return;
  }
  ASSERT_EQ(chmod(P("victim.conf").c_str(), 0666), 0);
  ASSERT_EQ(chmod(P("c.tq").c_str(), 0644), 0);
  fs::remove(P("S/out.txt"));
  ASSERT_EQ(link(P("victim.conf").c_str(), P("S/out.txt").c_str()), 0);
  const RunResult inPlace = RunAsNobody({"decompress", "torqfile=c.tq", "torqout=S/out.txt", "show=error"});
  EXPECT_EQ(inPlace.status, 13) << inPlace.err;
  EXPECT_NE(inPlace.err.find("S/out.txt"), std::string::npos) << inPlace.err;
  EXPECT_EQ(ReadFile(P("victim.conf")), "setting\n");
}

// The runs open the user's files through the gate only: each name is walked and its last part
// opened from the folder reached, never by a plain open of the name.
TEST_F(Torq4NameGate, UserFilesAreOpenedThroughTheGateOnly) {
  if (const std::string why = TooLong(P("S/" + S("src/sub/report.txt").substr(1))); !why.empty()) GTEST_SKIP() << why;
  WriteFile(P("src/sub/report.txt"), NumberedLines("r", 100));
  WriteFile(P("S/a.txt"), NumberedLines("a", 100));
  WriteFile(P("run.par"), "mode=cx8\n");
  const fs::path plain = P("plain.log"), all = P("opens.log");
  const std::vector<std::string> env =
      Preload("torq_open_log.so", {"TORQ_PLAIN_OPEN_LOG=" + plain.string(), "TORQ_OPEN_LOG=" + all.string()});
  const std::vector<std::vector<std::string>> runs{
      {"compress", "torqin=S/*", "torqfile=c.tq", "parfile=run.par", "options=nopath"},
      {"compress", "torqin=" + S("src/sub/report.txt"), "torqfile=c.tq", "add"},
      {"decompress", "torqfile=c.tq", "torqout=[*]", "outpath=S"},
      {"decompress", "torqfile=c.tq", "torqout=S/one.txt", "append"},
  };
  for (std::vector<std::string> args : runs) {
    SCOPED_TRACE(args[0] + " " + args[1] + " " + args[2] + " " + args[3]);
    args.push_back("show=error");
    fs::remove(plain);
    fs::remove(all);
    const RunResult r = Run(args, "", env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(all).find(dir_.string()), std::string::npos) << "the open log is empty";
    std::istringstream lines(ReadFile(plain));
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(line.starts_with("/") && !line.starts_with(dir_.string())) << line;
    }
  }
  EXPECT_EQ(ReadFile(P("S/" + S("src/sub/report.txt").substr(1))), NumberedLines("r", 100));
  EXPECT_EQ(ReadFile(P("S/one.txt")), NumberedLines("a", 100) + NumberedLines("r", 100));
}

// The folders a run makes (outpath=, the folders of torqout= and torqfile=) are made by the
// gate's walk, each part judged before the next is made: another user's link to a folder of
// root's in a sticky folder is refused with 13, its rule named, and nothing is made behind it.
TEST_F(Torq4NameGate, FoldersAreMadeOnlyPastLinksTheRulesFollow) {
  TORQ_NEED_RIGHT("other-users", torqtest::WhyNotOtherUsers());  // to make a link as another user
  WriteFile(P("a.txt"), "an input\n");
  ASSERT_EQ(Compress("a.txt", "c.tq").status, 0);
  fs::create_directories(P("H"));
  const std::string from = S("S/evil"), to = S("H");
  ASSERT_TRUE(AsNobody([&] { return symlink(to.c_str(), from.c_str()) == 0; }));
  struct Case {
    std::vector<std::string> args;
    std::string named;  // as the refusal names it
  };
  const std::vector<Case> cases{
      {{"compress", "torqin=a.txt", "torqfile=S/evil/made1/x.tq"}, "S/evil/made1/x.tq"},
      {{"decompress", "torqfile=c.tq", "torqout=S/evil/made2/x.txt"}, "S/evil/made2/x.txt"},
      {{"decompress", "torqfile=c.tq", "torqout=[]", "outpath=S/evil/made3/deeper"}, "S/evil/made3/deeper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    std::vector<std::string> args = c.args;
    args.push_back("show=error");
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 13) << r.err;
    EXPECT_NE(r.err.find(c.named + ": another user's link in a shared (sticky) folder is not followed"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::is_empty(P("H")));
  }
}

// A ".." typed after a link counts from where the link led, as every other program counts it:
// with L -> t/b, L/.. is t. The folders the run makes on the way are made there too.
TEST_F(Torq4NameGate, ADotDotAfterALinkCountsFromWhereTheLinkLed) {
  WriteFile(P("in.txt"), "an input\n");
  ASSERT_EQ(Compress("in.txt", "c.tq").status, 0);
  fs::create_directories(P("t/b"));
  fs::create_directory_symlink("t/b", P("L"));
  struct Case {
    std::vector<std::string> args;
    std::string written;  // where the file lands
    std::string notThere;  // where the text shortened by hand would have put it
  };
  const std::vector<Case> cases{
      {{"decompress", "torqfile=c.tq", "torqout=L/../x.txt"}, "t/x.txt", "x.txt"},
      {{"decompress", "torqfile=c.tq", "torqout=L/../new/x.txt"}, "t/new/x.txt", "new"},
      {{"decompress", "torqfile=c.tq", "torqout=[]", "outpath=L/../o"}, "t/o/in.txt", "o"},
      {{"compress", "torqin=in.txt", "torqfile=L/../k/c.tq"}, "t/k/c.tq", "k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    std::vector<std::string> args = c.args;
    args.push_back("show=error");
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(P(c.written)));
    EXPECT_FALSE(fs::exists(P(c.notThere)));
  }
  EXPECT_EQ(ReadFile(P("t/x.txt")), "an input\n");
  // So does an input's: the file read is the one every other program reads.
  WriteFile(P("t/deep.txt"), "deep\n");
  const RunResult packed = Run({"compress", "torqin=L/../deep.txt", "torqfile=d.tq", "show=error"});
  EXPECT_EQ(packed.status, 0) << packed.err;
  ASSERT_EQ(Run({"decompress", "torqfile=d.tq", "torqout=d.txt", "show=error"}).status, 0);
  EXPECT_EQ(ReadFile(P("d.txt")), "deep\n");
}

// The name stored for an input is that of the file read: past a link, a ".." counts from where
// the link led, so the stored name is the folder the walk reached joined with the last part,
// never the text shortened (which names another file).
TEST_F(Torq4NameGate, AnInputIsStoredUnderTheNameOfTheFileRead) {
  fs::create_directories(P("d/e"));
  fs::create_directory_symlink("d/e", P("L"));
  WriteFile(P("d/x1.txt"), "the file read\n");
  WriteFile(P("x1.txt"), "another file\n");
  const fs::path here = fs::canonical(dir_);
  struct Case {
    const char* input;
    fs::path stored;
  };
  const Case cases[] = {
      {"L/../x1.txt", here / "d/x1.txt"},
      {"d/e/../x1.txt", here / "d/x1.txt"},
      {"x1.txt", here / "x1.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    fs::remove(P("c.tq"));
    const RunResult packed = Run({"compress", std::string("torqin=") + c.input, "torqfile=c.tq", "show=error"});
    ASSERT_EQ(packed.status, 0) << packed.err;
    const RunResult listed = Run({"decompress", "torqfile=c.tq", "show=attributes"});
    const std::string shown = listed.out + listed.err;
    EXPECT_NE(shown.find("Source file name: " + c.stored.string() + "\n"), std::string::npos) << shown;
  }
}

// A refusal by a rule of the gate names the file and the rule in words a user can search for,
// beside the code 13 it ends with.
TEST_F(Torq4NameGate, ARefusalByRuleSaysWhichRule) {
  WriteFile(P("a.txt"), "an input\n");
  ASSERT_EQ(Compress("a.txt", "c.tq").status, 0);
  WriteFile(P("victim.txt"), "victim\n");
  ASSERT_EQ(link(P("victim.txt").c_str(), P("S/two.txt").c_str()), 0);
  fs::create_directories(P("R1"));
  fs::create_directories(P("R2"));
  ASSERT_EQ(symlink(S("victim.txt").c_str(), P("R1/a.txt").c_str()), 0);
  ASSERT_EQ(symlink("../victim.txt", P("R2/a.txt").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    std::string line;  // what follows "*ERROR* " and the folder of the test
    bool others;       // needs another user
  };
  const std::vector<Case> cases{
      {{"decompress", "torqfile=c.tq", "torqout=S/two.txt", "append"},
       "S/two.txt: a file with more than one link in a shared (sticky) folder is not written", false},
      {{"decompress", "torqfile=c.tq", "torqout=[]", "outpath=R1"}, "R1/a.txt: a link leads out of the output folder",
       false},
      {{"decompress", "torqfile=c.tq", "torqout=[]", "outpath=R2"}, "R2/a.txt: a link leads out of the output folder",
       false},
      {{"compress", "torqin=S/zz", "torqfile=w.tq"},
       "S/zz: another user's link in a shared (sticky) folder is not followed", true},
      {{"decompress", "torqfile=S/zz"}, "S/zz: another user's link in a shared (sticky) folder is not followed", true},
      {{"compress", "torqin=a.txt", "torqfile=w.tq", "translate=tab1", "codetable=S/tab.bin"},
       "S/tab.bin: another user's link in a shared (sticky) folder is not followed", true},
      {{"decompress", "torqfile=c.tq", "torqout=S/theirs.txt"},
       "S/theirs.txt: another user's file in a shared (sticky) folder is not written", true},
      {{"decompress", "torqfile=c.tq", "torqout=S/theirs.txt", "append"},
       "S/theirs.txt: another user's file in a shared (sticky) folder is not written", true},
  };
  if (Others()) {
    WriteFile(P("tab.bin"), std::string(256, 'x'));
    const std::string link = S("S/zz"), to = S("c.tq"), table = S("S/tab.bin"), toTable = S("tab.bin"),
                      theirs = S("S/theirs.txt");
    ASSERT_TRUE(AsNobody([&] {
      const int fd = open(theirs.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      return symlink(to.c_str(), link.c_str()) == 0 && symlink(toTable.c_str(), table.c_str()) == 0 && fd >= 0 &&
             close(fd) == 0 && chmod(theirs.c_str(), 0666) == 0;
    }));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.others && !Others()) continue;  // to make entries as another user
    std::vector<std::string> args = c.args;
    args.push_back("show=error");
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 13) << r.err;
    // The name as the user typed it or in full; the rule after it, on an error line.
    const std::size_t at = r.err.find(c.line);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::size_t from = r.err.rfind('\n', at) + 1;
    const std::string shown = r.err.substr(from, at - from);
    EXPECT_NE(shown.find("*ERROR* "), std::string::npos) << r.err;
    EXPECT_TRUE(shown.ends_with("*ERROR* ") || shown.ends_with("/")) << r.err;
    EXPECT_NE(r.err.find("13: Permission denied"), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(P("victim.txt")), "victim\n");
}

}  // namespace
}  // namespace torq4test
