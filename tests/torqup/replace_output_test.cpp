// A finished output takes its target's name: over an old file, in place of none, and not at
// all when the target cannot be reached (the temporary then stays for the caller).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/files/replace_output.h"
#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace {

void Put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

std::string Get(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Puts `temporary` in place of `target`, both reached by the gate's walk as a run reaches them.
int Replace(const fs::path& temporary, const fs::path& target, int judged = -1) {
  torq::Place from, to;
  int error = torq::PlaceOf(temporary.string(), from);
  if (error == 0) error = torq::PlaceOf(target.string(), to);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return ReplaceOutput(from, to, judged);
}

}  // namespace

TEST(ReplaceOutput, NewFileTakesTheNameAndNothingElseStays) {
  const fs::path dir = torqtest::ScratchRoot() / ("torq_replace_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const bool old : {true, false}) {
    fs::remove(dir / "target");
    if (old) Put(dir / "target", std::string(100000, 'o'));
    Put(dir / "tmp", "new");
    EXPECT_EQ(Replace(dir / "tmp", dir / "target"), 0) << old;
    EXPECT_EQ(Get(dir / "target"), "new") << old;
    EXPECT_FALSE(fs::exists(dir / "tmp")) << old;
  }
  // A target in a folder that is not there: -1 with the system error, the temporary kept.
  Put(dir / "tmp", "kept");
  errno = 0;
  EXPECT_EQ(Replace(dir / "tmp", dir / "none" / "target"), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(Get(dir / "tmp"), "kept");
  fs::remove_all(dir);
}

// A target judged through a descriptor is replaced only while its name still leads to that
// file: another file or a folder put there since, or nothing, stays as it is (ESTALE), and so
// does the temporary.
TEST(ReplaceOutput, OnlyTheJudgedFileIsReplaced) {
  const fs::path dir = torqtest::ScratchRoot() / ("torq_replace_judged_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  Put(dir / "target", "judged");
  const int judged = open((dir / "target").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(judged, 0);
  fs::rename(dir / "target", dir / "judged");
  enum class There { kAnotherFile, kFolder, kNothing };
  for (const There there : {There::kAnotherFile, There::kFolder, There::kNothing}) {
    SCOPED_TRACE(static_cast<int>(there));
    fs::remove_all(dir / "target");
    if (there == There::kAnotherFile) Put(dir / "target", "another");
    if (there == There::kFolder) fs::create_directories(dir / "target");
    Put(dir / "tmp", "new");
    errno = 0;
    EXPECT_EQ(Replace(dir / "tmp", dir / "target", judged), -1);
    EXPECT_EQ(errno, ESTALE);
    EXPECT_EQ(Get(dir / "tmp"), "new");
    EXPECT_EQ(fs::is_regular_file(dir / "target"), there == There::kAnotherFile);
    EXPECT_EQ(fs::is_directory(dir / "target"), there == There::kFolder);
    if (there == There::kAnotherFile) {
      EXPECT_EQ(Get(dir / "target"), "another");
    }
  }
  fs::remove_all(dir / "target");
  fs::rename(dir / "judged", dir / "target");
  EXPECT_EQ(Replace(dir / "tmp", dir / "target", judged), 0);
  EXPECT_EQ(Get(dir / "target"), "new");
  EXPECT_FALSE(fs::exists(dir / "tmp"));
  close(judged);
  fs::remove_all(dir);
}
