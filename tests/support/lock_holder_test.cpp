// The lock-wait line names the process that holds the file locked, on btrfs as elsewhere: there
// stat gives each subvolume a device of its own, while the kernel's lock table names the file
// system's, and two subvolumes' files may have one number.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "btrfs_mount.h"
#include "child_process.h"
#include "machine_needs.h"
#include "rights.h"
#include "scratch_folder.h"
#include "support/files/file_locks.h"

namespace {

namespace fs = std::filesystem;

// A child process that holds an exclusive lock on a file until the object goes, or the test
// program ends however it ends.
class LockingChild {
 public:
  explicit LockingChild(const std::string& path) {
    int ready[2], hold[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    if (pipe2(hold, O_CLOEXEC) != 0) {
      close(ready[0]);
      close(ready[1]);
      return;
    }
    pid_ = torqtest::ForkTiedToTest();
    if (pid_ == 0) {
      // Forked without exec: what the test holds open (an earlier child's end of its pipe among
      // it) would stay open here too. Only its own two ends are kept.
      close(ready[0]);
      close(hold[1]);
      unsigned from = 3;
      for (const int kept : {std::min(ready[1], hold[0]), std::max(ready[1], hold[0])}) {
        if (static_cast<unsigned>(kept) < from) continue;
        if (static_cast<unsigned>(kept) > from) close_range(from, static_cast<unsigned>(kept) - 1, 0);
        from = static_cast<unsigned>(kept) + 1;
      }
      close_range(from, ~0U, 0);
      const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const char locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      [[maybe_unused]] const ssize_t told = write(ready[1], &locked, 1);
      char byte = 0;
      [[maybe_unused]] const ssize_t held = read(hold[0], &byte, 1);  // until the test lets go
      _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    char locked = 0;
    locked_ = pid_ > 0 && read(ready[0], &locked, 1) == 1 && locked == 'y';
    close(ready[0]);
    if (pid_ > 0) {
      hold_ = hold[1];
    } else {
      close(hold[1]);
    }
  }
  LockingChild(const LockingChild&) = delete;
  LockingChild& operator=(const LockingChild&) = delete;
  ~LockingChild() {
    if (hold_ >= 0) close(hold_);
    torqtest::WaitAtMost(pid_, 10);
  }
  bool Locked() const { return locked_; }
  long Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool locked_ = false;
};

// A test's folder, removed with all it holds when the test ends.
struct Removed {
  std::string dir;
  ~Removed() {
    std::error_code error;
    fs::remove_all(dir, error);
  }
};

// LockHolder for the file at `path`; -1 where it cannot be opened.
long HolderOf(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  const long holder = LockHolder(fd);
  close(fd);
  return holder;
}

TEST(LockHolder, NamesTheProcessThatHoldsTheLock) {
  const std::string dir = torqtest::NewScratchFolder("lock_holder");
  ASSERT_FALSE(dir.empty());
  const std::string file = dir + "/held.txt";
  const Removed removed{dir};
  std::ofstream(file) << "x";
  EXPECT_EQ(HolderOf(file), 0) << "no lock";
  {
    const LockingChild child(file);
    ASSERT_TRUE(child.Locked());
    EXPECT_EQ(HolderOf(file), child.Pid());
  }
  EXPECT_EQ(HolderOf(file), 0) << "lock dropped";
}

TEST(LockHolder, NamesTheHolderOnBtrfsAsElsewhere) {
  TORQ_NEED_RIGHT("mount", torqtest::WhyNoMount());  // to mount a btrfs file system
  const std::string dir = torqtest::NewScratchFolder("lock_holder_btrfs");
  ASSERT_FALSE(dir.empty());
  const Removed removed{dir};
  const std::string mount = dir + "/mnt";
  const torqtest::BtrfsMount btrfs(dir + "/btrfs.img", mount, dir + "/log.txt");
  // A step cut short (a signal, the time limit) fails: only a machine without btrfs skips.
  ASSERT_FALSE(btrfs.Interrupted()) << btrfs.Why();
  if (!btrfs.Mounted()) TORQ_NEED_OR_SKIP("btrfs", "no btrfs loop mount here: " + btrfs.Why());
  const int subvolume = btrfs.MakeSubvolume("sub");
  ASSERT_EQ(subvolume, 0) << "a subvolume: " << strerror(subvolume);
  const std::string atTop = mount + "/top.txt", inSub = mount + "/sub/sub.txt";
  for (const std::string& file : {atTop, inSub}) std::ofstream(file) << "x";
  struct stat top {}, sub {};
  ASSERT_EQ(stat(atTop.c_str(), &top), 0);
  ASSERT_EQ(stat(inSub.c_str(), &sub), 0);
  // What the case of two held files is about: each subvolume's first file has the same number.
  ASSERT_EQ(top.st_ino, sub.st_ino);
  ASSERT_NE(top.st_dev, sub.st_dev);
  for (const std::string& file : {atTop, inSub}) {
    SCOPED_TRACE(file);
    const LockingChild child(file);
    ASSERT_TRUE(child.Locked());
    EXPECT_EQ(HolderOf(file), child.Pid());
  }
  // Both held, by two processes: the table cannot tell which is whose, so neither is named
  // rather than the wrong one.
  const LockingChild first(atTop), second(inSub);
  ASSERT_TRUE(first.Locked() && second.Locked());
  EXPECT_EQ(HolderOf(atTop), 0);
  EXPECT_EQ(HolderOf(inSub), 0);
}

}  // namespace
