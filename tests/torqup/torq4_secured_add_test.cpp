// `add` and the security records: what a run adds either reads back with every member whole,
// or is refused before anything is written.
#include "tests/torqup/torq4_runner.h"

namespace torq4test {
namespace {

// How a member is written: its cipher and whether the security records were asked for. AES
// members always carry them.
struct MemberKind {
  const char* name;
  std::vector<std::string> compress;  // settings of the compress run
  std::vector<std::string> restore;   // settings a restore of the member needs
  bool secured;
  bool aes;
  bool torqenc;
};

const std::vector<MemberKind>& Kinds() {
  static const std::vector<MemberKind> kinds{
      {"plain", {}, {}, false, false, false},
      {"plain+secureinfo", {"secureinfo=yes"}, {}, true, false, false},
      {"torqenc", {"cryptkey=K1", "cryptmode=torq"}, {"cryptkey=K1", "cryptmode=torq"}, false, false, true},
      {"torqenc+secureinfo",
       {"cryptkey=K1", "cryptmode=torq", "secureinfo=yes"},
       {"cryptkey=K1", "cryptmode=torq"},
       true,
       false,
       true},
      {"aes", {"cryptkey=K1"}, {"cryptkey=K1"}, true, true, false},
      {"aes+secureinfo", {"cryptkey=K1", "secureinfo=yes"}, {"cryptkey=K1"}, true, true, false},
  };
  return kinds;
}

// The exit status an add of `added` to a container of `first` ends with: members numbered by
// the security records cannot follow others (115); TORQenc members cannot follow an AES member,
// since a restore keys the whole container for the cipher of its first member (22).
int ExpectedAddStatus(const MemberKind& first, const MemberKind& added) {
  if (added.secured) return 115;
  if (first.aes && added.torqenc) return 22;
  return 0;
}

TEST_F(Torq4, AddToAnyContainerReadsBackWholeOrIsRefusedUnchanged) {
  const std::string a = NumberedLines("first", 1000), b = NumberedLines("added", 1500);
  WriteFile(P("a.txt"), a);
  WriteFile(P("b.txt"), b);
  for (const MemberKind& first : Kinds()) {
    for (const MemberKind& added : Kinds()) {
      const std::string what = std::string(first.name) + " + " + added.name;
      fs::remove(P("c.tq"));
      fs::remove_all(P("out"));
      std::vector<std::string> args{"compress", "torqin=" + S("a.txt"), "torqfile=" + S("c.tq"), "mode=adc", "show=none"};
      args.insert(args.end(), first.compress.begin(), first.compress.end());
      ASSERT_EQ(Run(args).status, 0) << what;
      const std::string before = ReadFile(P("c.tq"));
      args = {"compress", "torqin=" + S("b.txt"), "torqfile=" + S("c.tq"), "mode=adc", "add", "show=error"};
      args.insert(args.end(), added.compress.begin(), added.compress.end());
      const RunResult r = Run(args);
      const int expected = ExpectedAddStatus(first, added);
      EXPECT_EQ(r.status, expected) << what << "\n" << r.err;
      if (r.status != 0) {
        EXPECT_EQ(ReadFile(P("c.tq")), before) << what;
        EXPECT_NE(r.err.find(" " + std::to_string(expected) + ": "), std::string::npos) << what << "\n" << r.err;
      }
      // Every member the container holds restores exactly, each with its own key.
      const std::vector<std::pair<const MemberKind*, const std::string*>> members =
          r.status == 0 ? std::vector<std::pair<const MemberKind*, const std::string*>>{{&first, &a}, {&added, &b}}
                        : std::vector<std::pair<const MemberKind*, const std::string*>>{{&first, &a}};
      for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string number = std::to_string(i + 1);
        args = {"decompress", "torqfile=" + S("c.tq"), "torqout=[#" + number + "=m" + number + "]",
                "outpath=" + S("out"), "show=none"};
        args.insert(args.end(), members[i].first->restore.begin(), members[i].first->restore.end());
        const RunResult restored = Run(args);
        EXPECT_EQ(restored.status, 0) << what << ", member " << number << "\n" << restored.err;
        EXPECT_TRUE(ReadFile(P("out/m" + number)) == *members[i].second) << what << ", member " << number;
      }
      ExpectNoTemporaries();
    }
  }
}

// A secured add is refused before the container is even made.
TEST_F(Torq4, SecuredAddMakesNoContainer) {
  WriteFile(P("a.txt"), "a\n");
  for (const MemberKind& kind : Kinds()) {
    if (!kind.secured) continue;
    std::vector<std::string> args{"compress", "torqin=" + S("a.txt"), "torqfile=" + S("new.tq"), "mode=adc", "add"};
    args.insert(args.end(), kind.compress.begin(), kind.compress.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 115) << kind.name;
    EXPECT_NE(r.err.find("115: Add not allowed with secure"), std::string::npos) << kind.name << "\n" << r.err;
    EXPECT_FALSE(fs::exists(P("new.tq"))) << kind.name;
  }
}

}  // namespace
}  // namespace torq4test
