// A file about to be deleted that a process holds open for writing, or begins to open for
// writing while it is deleted, is kept: that process's next writes would go into a removed file.
// So is one written to after it was judged, named as changed.
// Every case uses the test's own files, so it runs for any user where the file system has leases.
#include "support/files/judged_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "machine_needs.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(JudgedFile, AFileAWriterHoldsOrOpensIsKept) {
  const fs::path dir = torqtest::ScratchRoot() / ("judged_file_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  if (const int refused = torqtest::ReadLeaseRefusal(dir); refused != 0) {
    fs::remove_all(dir);
    const std::string why = "no read leases on " + dir.string() + ": " + strerror(refused);
    TORQ_NEED_OR_SKIP("leases", why);
  }
  enum class Writer { kNone, kHolds, kOpensMeanwhile, kWroteBefore };
  struct Case {
    const char* what;
    Writer writer;
    const char* reason;  // the reason it is kept, or null when it goes
  };
  const Case cases[] = {
      {"no writer", Writer::kNone, nullptr},
      {"a writer holds it open", Writer::kHolds, "another process holds it open for writing"},
      {"a writer opens it while it is deleted", Writer::kOpensMeanwhile,
       "another process opened it for writing as it was being deleted; it is left in its place"},
      // A writer held off by a run stopped under its lease goes on once the kernel breaks it:
      // the file under the name is the one judged, grown.
      {"a writer wrote to it after it was judged", Writer::kWroteBefore,
       "it changed after it was read; it is left in its place"},
  };
  const fs::path log = dir / "app.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(log) << "first line\n";
    int writer = -1;
    if (c.writer == Writer::kHolds) writer = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    pid_t child = -1;
    std::string reason;
    JudgedFile::Removal removal;
    {
      const JudgedFile held(log.string());
      ASSERT_EQ(held.Error(), 0);
      if (c.writer == Writer::kWroteBefore) std::ofstream(log, std::ios::app) << "late line\n";
      // The writer that comes late opens the very file judged (whatever name it has by then):
      // its open waits for the lease, whose break the delete then sees.
      const auto lastLook = [&]() -> std::string {
        if (c.writer != Writer::kOpensMeanwhile) return {};
        const std::string path = "/proc/self/fd/" + std::to_string(held.Descriptor());
        child = torqtest::ForkTiedToTest();
        if (child == 0) {
          alarm(30);
          const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
          _exit(fd >= 0 && write(fd, "late line\n", 10) == 10 ? 0 : 1);
        }
        for (int i = 0; i < 3000 && fcntl(held.Descriptor(), F_GETLEASE) == F_RDLCK; ++i) usleep(1000);
        return {};
      };
      removal = held.Remove(reason, lastLook);
    }
    if (c.reason == nullptr) {
      EXPECT_EQ(removal, JudgedFile::Removal::kRemoved) << reason;
      EXPECT_FALSE(fs::exists(log));
      continue;
    }
    EXPECT_EQ(removal, JudgedFile::Removal::kKept);
    EXPECT_EQ(reason, c.reason);
    // What the writer writes next lands in the file kept under its name.
    if (writer >= 0) {
      EXPECT_EQ(write(writer, "late line\n", 10), 10);
      close(writer);
    }
    if (child > 0) {
      int status = -1;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(Read(log), "first line\nlate line\n");
  }
  fs::remove_all(dir);
}

}  // namespace
