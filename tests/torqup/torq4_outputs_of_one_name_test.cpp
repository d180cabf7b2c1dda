// Two members never share one output in a run: a member whose output is a file the run already
// wrote for another member (by any spelling, also from another container) is not restored, and
// the first stays. Appending, and a plain output name for all members, write as before.
#include <sys/resource.h>

#include <map>

#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

class Torq4OutputsOfOneName : public Torq4 {
 protected:
  void SetUp() override {
    Torq4::SetUp();
    WriteFile(P("A/x.txt"), NumberedLines("A x", 40));
    WriteFile(P("A/y.txt"), NumberedLines("A y", 40));
    WriteFile(P("B/x.txt"), NumberedLines("B x", 40));
    // Stored with their whole paths: the folders tell the two x.txt apart.
    for (const auto& [inputs, container] : {std::pair{"(A/*,B/*)", "ab.tq"}, {"A/x.txt", "a.tq"}, {"B/x.txt", "b.tq"}}) {
      const RunResult r = Run({"compress", std::string("torqin=") + inputs, std::string("torqfile=") + container,
                               "show=error"});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }
};

TEST_F(Torq4OutputsOfOneName, SecondMemberOfOneNameIsRefused) {
  const std::string ax = NumberedLines("A x", 40), ay = NumberedLines("A y", 40), bx = NumberedLines("B x", 40);
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::map<std::string, std::string> written;  // file below the test folder: its content
    std::vector<std::string> said;               // in the error output
  };
  const Case cases[] = {
      {"two members under []",
       {"torqfile=ab.tq", "torqout=[]", "outpath=o"},
       85,
       {{"o/x.txt", ax}, {"o/y.txt", ay}},
       {"o/x.txt: member 3 would replace what member 1 wrote", "[#3=newname]", "[*]"}},
      {"selected by the last part", {"torqfile=ab.tq", "torqout=[/x.txt]", "outpath=o"}, 85, {{"o/x.txt", ax}}, {}},
      {"across containers",
       {"torqfile=(a.tq,b.tq)", "torqout=[]", "outpath=o"},
       85,
       {{"o/x.txt", ax}},
       {"member 1 of", "b.tq would replace what member 1 of", "a.tq wrote"}},
      {"through a link", {"torqfile=(a.tq,b.tq)", "torqout=([#1=o/x.txt],[#1=o/l.txt])"}, 85, {{"o/x.txt", ax}}, {}},
      {"through a linked folder", {"torqfile=(a.tq,b.tq)", "torqout=([#1=o/x.txt],[#1=lo/x.txt])"}, 85,
       {{"o/x.txt", ax}}, {}},
      {"after a plain output of another container", {"torqfile=(a.tq,b.tq)", "torqout=(o/x.txt,[#1=o/x.txt])"}, 85,
       {{"o/x.txt", ax}}, {"what this run wrote there from"}},
      {"a delete keeps the container",
       {"torqfile=ab.tq", "torqout=[]", "outpath=o", "delete"},
       85,
       {{"o/x.txt", ax}, {"ab.tq", ReadFile(P("ab.tq"))}},
       {}},
      {"appended one after the other", {"torqfile=ab.tq", "torqout=[]", "outpath=o", "append"}, 0,
       {{"o/x.txt", ax + bx}, {"o/y.txt", ay}}, {}},
      {"all members into one plain name", {"torqfile=ab.tq", "torqout=o/all.txt"}, 0, {{"o/all.txt", ax + ay + bx}}, {}},
      {"several containers into one plain name", {"torqfile=(a.tq,b.tq)", "torqout=(o/p.txt,o/p.txt)"}, 0,
       {{"o/p.txt", bx}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(P("o"));
    fs::remove(P("lo"));
    fs::create_directories(P("o"));
    fs::create_symlink("x.txt", P("o/l.txt"));
    fs::create_symlink("o", P("lo"));
    std::vector<std::string> args{"decompress", "show=error"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // A member refused was selected all the same.
    EXPECT_EQ(r.err.find(" 104:"), std::string::npos) << r.err;
    for (const auto& [name, content] : c.written) EXPECT_TRUE(ReadFile(P(name)) == content) << name;
    for (const std::string& text : c.said) EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    ExpectNoTemporaries("o");
  }
}

// The files a restore holds (its containers and the outputs it wrote) share half the descriptor
// limit: many containers restored by member name never run out of descriptors.
TEST_F(Torq4OutputsOfOneName, HeldFilesShareOneDescriptorBudget) {
  std::string list;
  for (int i = 0; i < 60; ++i) {
    const std::string name = std::string("m").append(std::to_string(i));
    WriteFile(P(name + ".txt"), name + "\n");
    ASSERT_EQ(Run({"compress", "torqin=" + name + ".txt", "torqfile=" + name + ".tq", "show=none"}).status, 0);
    if (!list.empty()) list += ',';
    list += name + ".tq";
  }
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const RunResult r = Run({"decompress", "torqfile=(" + list + ")", "torqout=[]", "outpath=o", "show=error"});
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(r.status, 0) << r.err;
  for (int i = 0; i < 60; ++i) {
    const std::string name = std::string("m").append(std::to_string(i));
    EXPECT_EQ(ReadFile(P("o/" + name + ".txt")), name + "\n");
  }
}

}  // namespace
}  // namespace torq4test
