// TORQ_LOCK_WAIT holds a whole number of seconds in range, or the run is refused as for a bad
// parameter value, before it writes anything.
#include <cstdlib>

#include "support/files/file_locks.h"
#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

// Each case sets or unsets the variable and reads LockWaitSeconds: unset or empty gives 600, bare
// digits give their number up to 31622400, and a sign, blank, point, suffix or larger value gives
// kBadLockWait.
TEST(LockWait, WholeSecondsInRangeElseBad) {
  const struct {
    const char* value;  // null: unset
    long seconds;
  } cases[] = {
      {nullptr, 600}, {"", 600},      {"0", 0},     {"7", 7},       {"0042", 42},        {"31622400", 31622400},
      {"31622401", kBadLockWait},     {"abc", kBadLockWait},        {"-1", kBadLockWait}, {"1.5", kBadLockWait},
      {"+5", kBadLockWait},           {" 5", kBadLockWait},         {"5 ", kBadLockWait}, {"5s", kBadLockWait},
      {"100000000000000000000", kBadLockWait},
  };
  // The caller's value is copied into kept because setenv may invalidate the pointer getenv
  // returned; the end restores it, or unsets it, so later tests see the variable as before.
  const char* before = std::getenv("TORQ_LOCK_WAIT");
  const std::string kept = before ? before : "";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) setenv("TORQ_LOCK_WAIT", c.value, 1);
    else unsetenv("TORQ_LOCK_WAIT");
    EXPECT_EQ(LockWaitSeconds(), c.seconds);
  }
  if (before) setenv("TORQ_LOCK_WAIT", kept.c_str(), 1);
  else unsetenv("TORQ_LOCK_WAIT");
}

// Each value reaches both a compress and an appending restore through the run's environment; a bad
// one must end both with 90.
TEST_F(Torq4, BadLockWaitIsRefusedBeforeAnythingIsWritten) {
  WriteFile(P("a.txt"), "some text\n");
  ASSERT_EQ(Compress(S("a.txt"), S("old.tq")).status, 0);
  const struct {
    std::string value;
    int status;
  } cases[] = {
      {"abc", 90}, {"-1", 90}, {"1.5", 90}, {"100000000000000000000", 90}, {"31622401", 90}, {"", 0}, {"0", 0},
      {"31622400", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("TORQ_LOCK_WAIT=" + c.value);
    fs::remove(P("a.tq"));
    fs::remove(P("out.txt"));
    const std::vector<std::string> env{"TORQ_LOCK_WAIT=" + c.value};
    const RunResult compress = Run({"compress", "torqin=" + S("a.txt"), "torqfile=" + S("a.tq"), "show=error"}, "", env);
    const RunResult restore =
        Run({"decompress", "torqfile=" + S("old.tq"), "torqout=" + S("out.txt"), "append", "show=error"}, "", env);
    for (const RunResult& r : {compress, restore}) {
      EXPECT_EQ(r.status, c.status) << r.err;
      if (c.status != 0) {
        EXPECT_NE(r.err.find("90: Invalid qualifier value: TORQ_LOCK_WAIT=" + c.value + " "), std::string::npos)
            << r.err;
      }
    }
    // Output exists only when the value was accepted, so a refused run writes nothing and leaves
    // no temporaries.
    EXPECT_EQ(fs::exists(P("a.tq")), c.status == 0);
    EXPECT_EQ(fs::exists(P("out.txt")), c.status == 0);
    ExpectNoTemporaries();
  }
}

}  // namespace
}  // namespace torq4test
