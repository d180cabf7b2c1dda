// A btrfs file system of a root test's own: made in an image file, loop-mounted where only the
// test process and the runs it starts see it, and let go when the object goes. Each step runs
// tied to the test under a time limit; one ended by a signal or by its limit was interrupted,
// which the test fails on, while a machine without btrfs skips (or fails where CI requires it).
#pragma once
#include <fcntl.h>
#include <linux/btrfs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "child_process.h"
#include "own_mounts.h"

namespace torqtest {

class BtrfsMount {
 public:
  // A new 256 MB file system in the file `image`, mounted on the folder `at` (made here); what
  // the tools say goes to the file `log`.
  BtrfsMount(const std::string& image, std::string at, const std::string& log) : at_(std::move(at)) {
    std::error_code error;
    std::filesystem::create_directories(at_, error);
    std::ofstream(image).close();
    if (!error) std::filesystem::resize_file(image, 256 << 20, error);
    if (error) {
      why_ = "no image file " + image + ": " + error.message();
      return;
    }
    const int made = RunTied({"mkfs.btrfs", "-q", "-f", image}, 60, log);
    if (made == 127) {
      why_ = "no mkfs.btrfs (btrfs-progs)";
      return;
    }
    if (!Done("mkfs.btrfs", made, log)) return;
    KeepMountsToThisProcess();
    mounted_ = Done("mount", RunTied({"mount", "-o", "loop", image, at_}, 60, log), log);
  }
  ~BtrfsMount() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  BtrfsMount(const BtrfsMount&) = delete;
  BtrfsMount& operator=(const BtrfsMount&) = delete;

  bool Mounted() const { return mounted_; }
  bool Interrupted() const { return interrupted_; }
  // Why it is not mounted.
  const std::string& Why() const { return why_; }

  // Makes the subvolume `name` at the top of the file system: 0, or the system's error.
  int MakeSubvolume(const std::string& name) const {
    btrfs_ioctl_vol_args args{};
    if (name.size() >= sizeof args.name) return ENAMETOOLONG;
    std::memcpy(args.name, name.data(), name.size());
    const int top = open(at_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return errno;
    const int made = ioctl(top, BTRFS_IOC_SUBVOL_CREATE, &args) == 0 ? 0 : errno;
    close(top);
    return made;
  }

 private:
  // Whether the step `what` ended with 0 (its ExitCode `code`); else why not, from its log.
  bool Done(const char* what, int code, const std::string& log) {
    if (code == 0) return true;
    interrupted_ = code >= 1000;
    if (interrupted_) {
      why_ = std::string(what) + " ended by signal " + strsignal(code - 1000);
    } else {
      std::stringstream said;
      said << std::ifstream(log).rdbuf();
      why_ = std::string(what) + " ended with " + std::to_string(code) + ": " + said.str();
    }
    return false;
  }

  std::string at_;
  bool mounted_ = false, interrupted_ = false;
  std::string why_;
};

}  // namespace torqtest
