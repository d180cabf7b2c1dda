#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "child_process.h"
#include "rights.h"
#include "data_files.h"
#include "support/last_error.h"
#include "support/message_catalog.h"

using torqtest::ReadBytes;

namespace {

using OwnFolder = torqtest::OwnScratchFolder;

// Runs `program` from the root folder, whatever the current one, under a time limit: its exit
// code; what it printed goes to `output`.
int RunFromRoot(const std::string& program, const std::string& output) {
  return torqtest::RunTied({"env", "-C", "/", program}, 60, output);
}

}  // namespace

// The program writes both files beside its own executable, whatever the current directory,
// and the environment then loads them.
TEST(TorqinitProgram, WritesBesideItselfAndTwiceTheSame) {
  const std::string built = std::string(TORQ_BIN_DIR) + "/torqinit";
  struct stat st {};
  ASSERT_EQ(stat(built.c_str(), &st), 0) << built;
  ASSERT_TRUE(S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) << built;
  std::ifstream program(built, std::ios::binary);
  ASSERT_TRUE(program) << built;
  const OwnFolder folder("torq_prog");
  const std::string& d = folder.Path();
  ASSERT_FALSE(d.empty());
  {
    std::ofstream copy(d + "/torqinit", std::ios::binary);
    copy << program.rdbuf();
  }
  ASSERT_EQ(chmod((d + "/torqinit").c_str(), 0755), 0);
  ASSERT_EQ(RunFromRoot(d + "/torqinit", d + "/out.txt"), 0);
  const auto msg = ReadBytes(d + "/torqmsg.dat");
  const auto def = ReadBytes(d + "/torqdef.dat");
  EXPECT_EQ(def.size(), 3068u);
  EXPECT_GT(msg.size(), 4977u);
  std::ifstream outFile(d + "/out.txt");
  std::stringstream out;
  out << outFile.rdbuf();
  EXPECT_NE(out.str().find("ENG (0x09) Len= 4969  (+ Header= 4977) Count=140\n"), std::string::npos);
  EXPECT_NE(out.str().find(d + "/torqdef.dat:  3068 *OK*\n"), std::string::npos) << out.str();

  ASSERT_EQ(RunFromRoot(d + "/torqinit", d + "/out.txt"), 0);
  EXPECT_EQ(ReadBytes(d + "/torqmsg.dat"), msg);
  EXPECT_EQ(ReadBytes(d + "/torqdef.dat"), def);

  gLaguageId = 0x0409;
  EXPECT_EQ(LoadEnvironment((d + "/torq4").c_str()), 0);
  EXPECT_STREQ(FindMsgText(0), "TORQ completetd successfully");
  TorqFreeEnvironment();
}

// With the data files missing, the start-up learns which one to ask torqinit for.
TEST(TorqinitProgram, MissingFilesPointToTorqinit) {
  const OwnFolder folder("torq_none");
  const std::string& dir = folder.Path();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(LoadEnvironment((dir + "/torq4").c_str()), -1);
  EXPECT_EQ(std::string(LastTorqHint), dir + "/torqmsg.dat");
  TorqFreeEnvironment();
}

namespace {

// Runs a copy of torqinit in a tools folder where links "torqmsg.dat.new" and
// "torqdef.dat.new" were planted beforehand (by nobody in a sticky, world-writable folder when
// `sticky`, else by the caller): the links stay as they were, and so do the files they lead
// to; the data files are written and no temporary stays behind.
void ExpectPlantedTemporaryNamesReceiveNothing(bool sticky) {
  const OwnFolder tools("torq_tools"), home("torq_home");
  const std::string &t = tools.Path(), &h = home.Path();
  ASSERT_FALSE(t.empty() || h.empty());
  if (sticky) {
    ASSERT_EQ(chmod(t.c_str(), 01777), 0);
  }
  {
    std::ifstream program(std::string(TORQ_BIN_DIR) + "/torqinit", std::ios::binary);
    std::ofstream copy(t + "/torqinit", std::ios::binary);
    copy << program.rdbuf();
  }
  ASSERT_EQ(chmod((t + "/torqinit").c_str(), 0755), 0);
  const std::vector<std::pair<std::string, std::string>> planted{{"/torqmsg.dat.new", "/precious.txt"},
                                                                 {"/torqdef.dat.new", "/precious2.txt"}};
  for (const auto& [link, precious] : planted) {
    std::ofstream(h + precious) << "keep me\n";
    const std::string from = t + link, to = h + precious;
    const auto plant = [&] { return symlink(to.c_str(), from.c_str()) == 0; };
    if (sticky) {
      const pid_t pid = torqtest::ForkTiedToTest();
      if (pid == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 && plant() ? 0 : 1);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      ASSERT_TRUE(plant());
    }
  }
  EXPECT_EQ(RunFromRoot(t + "/torqinit", h + "/out.txt"), 0);
  for (const auto& [link, precious] : planted) {
    std::ifstream in(h + precious);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), "keep me\n") << precious;
    struct stat st {};
    ASSERT_EQ(lstat((t + link).c_str(), &st), 0) << link;
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link;
    EXPECT_EQ(st.st_uid, sticky ? 65534u : geteuid()) << link;
  }
  EXPECT_EQ(ReadBytes(t + "/torqdef.dat").size(), 3068u);
  EXPECT_GT(ReadBytes(t + "/torqmsg.dat").size(), 4977u);
  std::vector<std::string> entries;
  if (DIR* d = opendir(t.c_str())) {
    while (const dirent* e = readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) entries.emplace_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"torqdef.dat", "torqdef.dat.new", "torqinit", "torqmsg.dat",
                                               "torqmsg.dat.new"}));
}

}  // namespace

// The data files are written through a new temporary of a random name in the program's folder,
// never through an entry planted under a name that could be foreseen.
TEST(TorqinitProgram, OwnLinksUnderTheOldTemporaryNamesReceiveNothing) {
  ExpectPlantedTemporaryNamesReceiveNothing(false);
}

// In a shared (sticky) tools folder another user's links under those names steer nothing.
TEST(TorqinitProgram, AnotherUsersLinksInASharedToolsFolderReceiveNothing) {
  TORQ_NEED_RIGHT("other-users", torqtest::WhyNotOtherUsers());  // to make links as another user
  ExpectPlantedTemporaryNamesReceiveNothing(true);
}
