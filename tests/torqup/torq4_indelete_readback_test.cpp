// indelete deletes an input only when it is shown to come back: its member, read back from the
// container put in place as a restore by stored names writes it, is compared byte for byte with
// the input. Any difference keeps the input with a line naming it and why, and the run ends 103.
#include <random>

#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

std::string Binary(std::size_t size) {
  std::mt19937 random(11);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

struct Case {
  const char* label;
  std::string bytes;                // the input
  std::vector<std::string> options; // of the compress run
  bool goes;                        // deleted; else kept with 103 and a line
  const char* why = "";             // what the line says (kept)
  bool add = false;                 // added behind two members of an existing container
};

TEST_F(Torq4, IndeleteDeletesAnInputOnlyWhenItComesBackByteForByte) {
  // A code table that maps every byte to 'A': a translation that loses everything.
  WriteFile(P("all-a.tab"), std::string(256, 'A'));
  const std::string text = NumberedLines("line", 3000);
  const std::vector<Case> cases = {
      {"plain text", text, {}, true},
      {"text without final line end", "abc  def\nxyz", {}, false, "no line end"},
      {"translate=a/e", text, {"translate=a/e"}, false, "translate=a/e changed it"},
      {"translate=e/a", text, {"translate=e/a"}, false, "translate=e/a changed it"},
      {"codetable", "abc  def\nxyz\n", {"codetable=" + S("all-a.tab"), "translate=tab1"}, false,
       "translate=tab1 with codetable= changed it"},
      {"informat=dtext", "abc  def\nxyz\n", {"informat=dtext"}, false, "informat=dtext changed it"},
      {"undefined binary", Binary(300000), {"informat=undefined"}, true},
      {"undefined binary, adc", Binary(70000), {"informat=undefined", "mode=adc"}, true},
      {"added behind two members", text, {}, true, "", true},
      {"added, translated", text, {"translate=a/e"}, false, "translate=a/e changed it", true},
  };
  for (const Case& c : cases) {
    fs::remove(P("c.tq"));
    if (c.add) {
      WriteFile(P("one.txt"), "first member\n");
      WriteFile(P("two.txt"), NumberedLines("second", 500));
      std::string both = S("one.txt");
      both.append(",").append(S("two.txt")).insert(0, 1, '(').push_back(')');
      ASSERT_EQ(Compress(both, S("c.tq")).status, 0) << c.label;
    }
    WriteFile(P("in.dat"), c.bytes);
    std::vector<std::string> args{"compress", "torqin=" + S("in.dat"), "torqfile=" + S("c.tq"), "indelete", "show=error"};
    if (c.add) args.push_back("add");
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult r = Run(args);
    if (c.goes) {
      EXPECT_EQ(r.status, 0) << c.label << "\n" << r.err;
      EXPECT_FALSE(fs::exists(P("in.dat"))) << c.label;
      continue;
    }
    EXPECT_EQ(r.status, 103) << c.label << "\n" << r.err;
    EXPECT_TRUE(ReadFile(P("in.dat")) == c.bytes) << c.label;
    EXPECT_NE(r.err.find("*ERROR* " + S("in.dat") + ": "), std::string::npos) << c.label << "\n" << r.err;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << c.label << "\n" << r.err;
  }
}

}  // namespace
}  // namespace torq4test
