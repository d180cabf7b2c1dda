// A run that holds a password or key cannot be dumped: a core file (or another process of the
// same user reading its memory) would carry the secret. The preload library notes whether the
// process could be dumped as the system started it, and again as the run opens its input or
// container.
#include <iostream>

#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

TEST_F(Torq4, ARunHoldingAPasswordOrKeyCannotBeDumped) {
  WriteFile(P("in.txt"), "an input\n");
  WriteFile(P("pw.txt"), "password=abc\n");
  WriteFile(P("run.par"), "password=abc\n");
  const std::string log = S("dumpable.log");
  // The module named relative to the run's folder: a value ends at "," or ")", which a full
  // path may hold. It is loaded only from a folder no one else may write.
  KeepOthersFromWriting();
  fs::copy_file("torqkme_test.so", P("km.so"));
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* opened;  // the file at whose open the run is looked at
    const char* dumpable;
  };
  const std::vector<Case> cases{
      {"no secret", {"compress", "torqin=in.txt", "torqfile=plain.tq"}, "in.txt", "1\n"},
      {"password typed", {"compress", "torqin=in.txt", "torqfile=a.tq", "mode=adc", "password=abc"}, "in.txt", "0\n"},
      {"password file", {"compress", "torqin=in.txt", "torqfile=b.tq", "mode=adc", "pafile=pw.txt"}, "in.txt", "0\n"},
      {"parameter file", {"compress", "torqin=in.txt", "torqfile=c.tq", "mode=adc", "parfile=run.par"}, "in.txt",
       "0\n"},
      {"restore", {"decompress", "torqfile=b.tq", "torqout=out.txt", "pafile=pw.txt"}, "b.tq", "0\n"},
      {"key exit", {"compress", "torqin=in.txt", "torqfile=d.tq", "kmdll=./km.so", "kmparam=key=K1"}, "in.txt",
       "0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool loadsModule =
        std::any_of(c.args.begin(), c.args.end(), [](const std::string& a) { return a.starts_with("kmdll="); });
    if (loadsModule && !torqtest::WhyOwnersUnnamed().empty()) {
      std::cout << "[ SKIPPED  ] " << c.label << ": " << torqtest::WhyOwnersUnnamed() << "\n";
      continue;
    }
    fs::remove(log);
    std::vector<std::string> args = c.args;
    args.push_back("show=error");
    const RunResult r = Run(args, "",
                            Preload("torq_dumpable_at_open.so",
                                    {"TORQ_DUMPABLE_AT=" + std::string(c.opened), "TORQ_DUMPABLE_LOG=" + log}));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string lines = ReadFile(log);
    ASSERT_TRUE(lines.starts_with("started ")) << "the preload was not loaded: " << lines << r.err;
    if (lines.starts_with("started 0\n")) {
      GTEST_SKIP() << "this system starts processes that cannot be dumped (set-user-ID starts, or programs their "
                      "user may not read): nothing to show";
    }
    EXPECT_EQ(lines, "started 1\n" + std::string(c.dumpable));
  }
}

}  // namespace
}  // namespace torq4test
