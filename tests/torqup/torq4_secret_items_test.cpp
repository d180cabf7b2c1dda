// A password or key typed as an item of its own, after its keyword without a value, is never
// shown: the run refuses the item, and its message shows it as "*".
#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

TEST_F(Torq4, PasswordGivenAsAnItemOfItsOwnIsNeverShown) {
  WriteFile(P("a.txt"), "some text\n");
  const struct {
    std::vector<std::string> items;  // after torqin= and torqfile=
    std::string shown;               // the refused text, as the message shows it
  } cases[] = {
      {{"password", "S3CRET"}, "password,*"},
      {{"PAS", "S3CRET", "show=all"}, "pas,*,show=all"},
      {{"-cryptkey", "S3CRET"}, "cryptkey,*"},
      {{"paxword", "53334352", "show=error"}, "paxword,*,show=error"},
      {{"password=", "S3CRET"}, "*"},
      {{"password S3CRET"}, "password *"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items[0]);
    std::vector<std::string> args{"compress", "torqin=a.txt", "torqfile=a.tq"};
    args.insert(args.end(), c.items.begin(), c.items.end());
    const RunResult r = Run(args);
    EXPECT_EQ(r.status, 81) << r.err;
    // The runner adds the method, after the items.
    EXPECT_NE(r.err.find("81: Unknown argument or qualifier: " + c.shown + ",mode=cx8\n"), std::string::npos) << r.err;
    for (const std::string& shown : {r.out, r.err}) {
      EXPECT_EQ(shown.find("S3CRET"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("5333"), std::string::npos) << shown;
    }
    EXPECT_FALSE(fs::exists(P("a.tq")));
  }
}

}  // namespace
}  // namespace torq4test
