// `delete` removes a container only when each of its members was written byte for byte as it is
// stored (as torqout=[] writes it): any restore option that changes bytes on the way out keeps
// the container, named with the option, and the run ends 103.
#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

// Blanks at line ends, and the delimiter given below (outdelim=61, an 'a') in the data.
constexpr char kText[] = "abc   \nde  \nx=yz\n";

class Torq4RestoredAsStored : public Torq4 {};

TEST_F(Torq4RestoredAsStored, AContainerGoesOnlyWhenEveryMemberWasWrittenAsStored) {
  WriteFile(P("f.txt"), kText);
  // A code table that maps every byte to 'A'.
  WriteFile(P("all-a.tab"), std::string(256, 'A'));
  ASSERT_EQ(Compress("f.txt", "c.tq").status, 0);
  const std::string container = ReadFile(P("c.tq"));
  struct Case {
    std::vector<std::string> options;
    const char* named;  // the options the line names; null: the container goes
    const char* output = "o.txt";
  };
  const std::vector<Case> cases{
      {{"suppress"}, "suppress"},
      {{"outformat=undefined"}, "outformat=undefined"},
      {{"outformat=fix", "outrecsize=10"}, "outformat=fix outrecsize=10"},
      {{"outformat=text", "outdelim=61"}, "outdelim=61"},
      {{"outformat=dtext"}, "outformat=dtext"},
      {{"translate=a/e"}, "translate=a/e"},
      {{"codetable=all-a.tab", "translate=tab1"}, "codetable=all-a.tab translate=tab1"},
      {{}, nullptr},
      {{"outformat=text"}, nullptr},
      {{"outpath=out"}, nullptr, "[]"},
  };
  for (const Case& c : cases) {
    std::string label = c.output;
    for (const std::string& o : c.options) label += " " + o;
    SCOPED_TRACE(label);
    fs::remove_all(P("o.txt"));
    fs::remove_all(P("out"));
    WriteFile(P("c.tq"), container);
    std::vector<std::string> args{"decompress", "torqfile=c.tq", std::string("torqout=") + c.output, "delete",
                                  "show=error"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = Run(args);
    if (c.named == nullptr) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_FALSE(fs::exists(P("c.tq")));
      EXPECT_EQ(ReadFile(P(std::string(c.output) == "[]" ? "out/f.txt" : c.output)), kText);
      continue;
    }
    EXPECT_EQ(r.status, 103) << r.err;
    EXPECT_NE(r.err.find("*ERROR* " + S("c.tq") + ": member 1 (f.txt) was written with " + std::string(c.named) +
                         ", not as it is stored"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(ReadFile(P("c.tq")) == container);
  }
}

}  // namespace
}  // namespace torq4test
