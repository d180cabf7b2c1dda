// The files a run takes its parameters from (a parameter file, the password file, a code table)
// are never written by it: named as its container, a container it adds to, or an output, by any
// spelling, they are refused as an input of the run is (85), and stay byte for byte.
#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

TEST_F(Torq4, OwnParameterFilesAreNeverWritten) {
  WriteFile(P("a.txt"), NumberedLines("a", 30));
  WriteFile(P("pw.txt"), "password=Secret-0815\n");
  WriteFile(P("par.txt"), "show=error\n");
  std::string table(256, '\0');
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<char>(i);
  WriteFile(P("ct.bin"), table);
  ASSERT_EQ(Run({"compress", "torqin=a.txt", "torqfile=c.tq", "show=error"}).status, 0);
  ASSERT_EQ(Run({"compress", "torqin=a.txt", "torqfile=e.tq", "mode=adc", "pafile=pw.txt", "show=error"}).status, 0);
  struct Source {
    const char* file;
    std::string given;
    std::vector<std::string> compress;  // what else a compress needs with it
    const char* container;              // the container a restore reads with it
  };
  const Source sources[] = {
      {"pw.txt", "pafile=pw.txt", {"mode=adc"}, "e.tq"},
      {"par.txt", "parfile=par.txt", {}, "c.tq"},
      {"ct.bin", "codetable=ct.bin", {}, "c.tq"},
  };
  for (const Source& source : sources) {
    for (const char* spelling : {"plain", "link", "hard link"}) {
      for (const char* use : {"container", "add", "output"}) {
        SCOPED_TRACE(source.given + ", " + spelling + ", " + use);
        for (const char* name : {"ln", "hl"}) fs::remove(P(name));
        fs::create_symlink(source.file, P("ln"));
        fs::create_hard_link(P(source.file), P("hl"));
        const std::string target = std::string(spelling) == "plain" ? source.file : spelling[0] == 'l' ? "ln" : "hl";
        const std::string before = ReadFile(P(source.file));
        std::vector<std::string> args;
        if (std::string(use) == "output") {
          args = {"decompress", std::string("torqfile=") + source.container, "torqout=" + target};
        } else {
          args = {"compress", "torqin=a.txt", "torqfile=" + target};
          args.insert(args.end(), source.compress.begin(), source.compress.end());
          if (std::string(use) == "add") args.push_back("add");
        }
        args.push_back(source.given);
        args.push_back("show=error");
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 85) << r.err;
        EXPECT_TRUE(ReadFile(P(source.file)) == before) << source.file << " was written";
        EXPECT_NE(r.err.find(target + ": this run reads its parameters"), std::string::npos) << r.err;
        ExpectNoTemporaries();
      }
    }
  }
}

// A folder packs again in place: a wildcard's match that is the run's own container and holds a
// TORQFILE (which the run replaces, or adds to, anyway) is passed over with a line, the other
// matches go in, and the run ends with 85 as for any file that is the container (so no input is
// deleted). A match that is the container but holds anything else, and a container typed as an
// input, stay refused (85) and byte for byte.
TEST_F(Torq4, OwnContainerMatchedByAWildcardIsPassedOver) {
  struct Case {
    const char* label;
    std::vector<std::string> extra;
    std::vector<std::string> members;  // what the container holds after the second run
  };
  const Case cases[] = {
      {"replaced", {}, {"a.txt", "b.txt"}},
      {"added to", {"add"}, {"a.txt", "b.txt", "a.txt", "b.txt"}},
      {"inputs to delete", {"indelete"}, {"a.txt", "b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(P("f"));
    WriteFile(P("f/a.txt"), NumberedLines("a", 30));
    WriteFile(P("f/b.txt"), NumberedLines("b", 40));
    const std::vector<std::string> pack{"compress", "torqin=" + S("f/*"), "torqfile=" + S("f/all.tq"),
                                        "options=nopath", "show=error"};
    ASSERT_EQ(Run(pack).status, 0);
    std::vector<std::string> again = pack;
    again.insert(again.end(), c.extra.begin(), c.extra.end());
    const RunResult r = Run(again);
    EXPECT_EQ(r.status, 85) << r.err;
    EXPECT_NE(r.err.find(S("f/all.tq") + ": is the container of this run; not compressed\n"), std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(P("f/a.txt")));
    fs::remove_all(P("o"));
    const RunResult back = Run({"decompress", "torqfile=" + S("f/all.tq"), "torqout=[#]", "outpath=o", "show=error"});
    ASSERT_EQ(back.status, 0) << back.err;
    std::vector<std::string> restored;
    for (int i = 1; fs::exists(P("o/Member#000" + std::to_string(i))); ++i) {
      restored.push_back(ReadFile(P("o/Member#000" + std::to_string(i))));
    }
    std::vector<std::string> want;
    for (const std::string& member : c.members) {
      want.push_back(NumberedLines(member.substr(0, 1), member[0] == 'a' ? 30 : 40));
    }
    EXPECT_EQ(restored, want);
    ExpectNoTemporaries("f");
  }
  // Another file as the container, matched by the wildcard, and the container typed: refused.
  fs::remove_all(P("f"));
  WriteFile(P("f/a.txt"), NumberedLines("a", 30));
  WriteFile(P("f/y.txt"), "not a container\n");
  ASSERT_EQ(Run({"compress", "torqin=" + S("f/a.txt"), "torqfile=" + S("f/all.tq"), "show=error"}).status, 0);
  const std::string all = ReadFile(P("f/all.tq"));
  const std::vector<std::vector<std::string>> refused{
      {"torqin=" + S("f/*"), "torqfile=" + S("f/y.txt")},
      {"torqin=(" + S("f/a.txt") + "," + S("f/all.tq") + ")", "torqfile=" + S("f/all.tq")},
      {"torqin=" + S("f/all.tq"), "torqfile=" + S("f/all.tq")},
  };
  for (const auto& given : refused) {
    SCOPED_TRACE(given[0] + " " + given[1]);
    std::vector<std::string> args{"compress", "show=error"};
    args.insert(args.end(), given.begin(), given.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 85) << r.err;
    EXPECT_EQ(r.err.find("not compressed"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(P("f/y.txt")), "not a container\n");
    EXPECT_EQ(ReadFile(P("f/all.tq")), all);
    ExpectNoTemporaries("f");
  }
}

// A member's output refused as a file the run reads is named as the user would find it: the
// output folder joined with the member's stored part, never a spelling of the system's.
TEST_F(Torq4, RefusedMemberOutputIsNamedUnderTheOutputFolder) {
  WriteFile(P("par.txt"), "show=error\n");
  ASSERT_EQ(Run({"compress", "torqin=par.txt", "torqfile=c.tq", "show=error"}).status, 0);
  const std::string before = ReadFile(P("par.txt"));
  for (const char* pattern : {"torqout=[/]", "torqout=[]"}) {
    SCOPED_TRACE(pattern);
    const RunResult r = Run({"decompress", "torqfile=c.tq", pattern, "outpath=.", "parfile=par.txt"});
    EXPECT_EQ(r.status, 85) << r.err;
    EXPECT_TRUE(ReadFile(P("par.txt")) == before);
    EXPECT_NE(r.err.find(S("par.txt") + ": this run reads its parameters"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("/proc/"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace torq4test
