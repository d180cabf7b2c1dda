// indelete with a writer that comes while the delete stands at one of its steps. The run stops
// itself there (a preload) while the writer comes, then goes on. The file is moved out of its
// name's reach before it is removed, so a writer that opens the name meanwhile makes a new file
// there and loses nothing; a writer that opens the file itself, or opens the name where not even
// a plain move is to be had, makes the run end 103 and say so, never 0; a file the delete keeps
// goes back under its name. Each case runs in the test's own folder, which any user's suite
// covers, and on a FUSE file system (bindfs), which cannot move a name without replacing.
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>

#include <sstream>

#include "child_process.h"
#include "machine_needs.h"
#include "own_mounts.h"
#include "rights.h"
#include "torqup/torq4_runner.h"

namespace torq4test {
namespace {

constexpr long kFuseMagic = 0x65735546;

// Where the file to delete stands.
enum class Place { kOwnFolder, kFuse };
void PrintTo(Place place, std::ostream* out) { *out << (place == Place::kOwnFolder ? "own folder" : "FUSE"); }

class Torq4DeleteWithWriter : public Torq4, public ::testing::WithParamInterface<Place> {
 protected:
  void SetUp() override {
    Torq4::SetUp();
    if (HasFatalFailure()) return;
    if (GetParam() == Place::kOwnFolder) {
      folder_ = P("files");
      fs::create_directories(folder_);
    } else {
      folder_ = P("mnt");
      fs::create_directories(P("src"));
      fs::create_directories(folder_);
      // Skipped only where no FUSE mount is to be had: no bindfs, or /dev/fuse closed to this user
      // (root's alone on many systems). Where both are there, the mount must work.
      const int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
      if (fuse >= 0) close(fuse);
      if (fuse < 0 || std::system("command -v bindfs >/dev/null 2>&1") != 0) {
        const char* why = "no FUSE mount to be had here: bindfs, or /dev/fuse open to this user, is missing";
        TORQ_NEED_OR_SKIP("fuse", why);
      }
      TORQ_NEED_RIGHT("mount", torqtest::WhyNoFuseMount());
      // Where the test mounts itself, the mount is its own (bindfs is its child).
      torqtest::KeepMountsToThisProcess();
      // bindfs in the foreground, a child of the test: SIGTERM, which it is sent when the test
      // ends however it ends, makes it unmount as it ends. Without allow_other, which fusermount
      // grants a user only where /etc/fuse.conf says so: the runs are the mounting user's own.
      bindfs_ = torqtest::StartTied({"bindfs", "-f", "--no-allow-other", S("src"), folder_.string()}, "/dev/null", SIGTERM);
      ASSERT_GT(bindfs_, 0);
      for (int i = 0; i < 3000 && !OwnMountStands(); ++i) {
        siginfo_t ended{};
        if (waitid(P_PID, static_cast<id_t>(bindfs_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == bindfs_) break;
        usleep(10000);
      }
      ASSERT_TRUE(OwnMountStands()) << "bindfs did not mount " << folder_;
    }
    // The writers below are seen only through the run's read lease, which some file systems
    // (NFS) or a system with leases switched off grant to no one: there the run deletes as it
    // does without one, and there is nothing to test.
    if (const int refused = torqtest::ReadLeaseRefusal(folder_); refused != 0) {
      const std::string why = "no read lease on a file of this user's own in " + folder_.string() + ": " + strerror(refused);
      TORQ_NEED_OR_SKIP("leases", why);
    }
  }
  void TearDown() override {
    if (bindfs_ > 0) {
      // bindfs unmounts as it ends on SIGTERM; one that does not end in time is killed, and the
      // mount it leaves is let go by whichever unmount this machine has.
      kill(bindfs_, SIGTERM);
      Wait(bindfs_, 30);
      if (OwnMountStands()) {
        bool unmounted = false;
        for (const char* command : {"umount", "fusermount", "fusermount3"}) {
          const char* lazy = command[0] == 'u' ? "-l" : "-uz";
          if (torqtest::RunTied({command, lazy, folder_.string()}, 30) == 0) {
            unmounted = true;
            break;
          }
        }
        EXPECT_TRUE(unmounted) << "the FUSE mount " << folder_ << " stays";
      }
    }
    Torq4::TearDown();
  }

  // Whether the FUSE mount this case made stands on its folder, or one whose daemon is gone
  // (ENOTCONN). The type alone does not tell: a TMPDIR on FUSE has it before the mount and
  // after; a mount point's device is not its parent folder's.
  bool OwnMountStands() const {
    struct statfs info {};
    struct stat point {}, parent {};
    if (statfs(folder_.c_str(), &info) != 0) return errno == ENOTCONN;
    return info.f_type == kFuseMagic && stat(folder_.c_str(), &point) == 0 &&
           stat(folder_.parent_path().c_str(), &parent) == 0 && point.st_dev != parent.st_dev;
  }


  // A process a case started, ended and waited for on every way out of the case: a run left
  // stopped by a failed assertion would hold its files, and on FUSE the mount and its daemon.
  class Child {
   public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
      if (pid_ <= 0) return;
      kill(pid_, SIGKILL);  // ends a stopped process too
      Wait(pid_, 10);
    }
    pid_t Pid() const { return pid_; }
    // Its exit status (see Wait), once it ended or after `seconds`.
    int Finish(int seconds) {
      const int status = Wait(pid_, seconds);
      pid_ = -1;
      return status;
    }

   private:
    pid_t pid_;
  };

  // Whether process `pid` is stopped; false once it ended or after `seconds`.
  static bool WaitUntilStopped(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
      std::istringstream stat(ReadFile("/proc/" + std::to_string(pid) + "/stat"));
      std::string id, name, state;
      if (!(stat >> id >> name >> state) || state == "Z") return false;
      if (state == "T") return true;
      usleep(10000);
    }
    return false;
  }

  // Whether a lease of process `pid` is being broken: an open for writing waits on it.
  static bool LeaseBreaking(pid_t pid) {
    std::istringstream locks(ReadFile("/proc/locks"));
    std::string holder(1, ' ');
    holder += std::to_string(pid);
    holder += ' ';
    for (std::string line; std::getline(locks, line);) {
      if (line.find("LEASE") != std::string::npos && line.find("BREAKING") != std::string::npos &&
          line.find(holder) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // The file's private name, while a delete has it aside.
  std::string Aside() const {
    for (const auto& entry : fs::directory_iterator(folder_)) {
      const std::string leaf = entry.path().filename().string();
      if (leaf.starts_with(".torq4-") && leaf.ends_with(".del")) return entry.path().string();
    }
    return "";
  }

  fs::path folder_;
  pid_t bindfs_ = -1;  // the FUSE daemon, while it runs
};

TEST_P(Torq4DeleteWithWriter, AWriterThatComesDuringTheDeleteLosesNothingUnsaid) {
  DefaultSignalsInRuns();
  enum class Writer { kNone, kOpensTheName, kOpensTheFileAside, kNoneButASignal };
  struct Case {
    const char* what;
    const char* stopAt;  // the step the run stops at: "unlink" or "aside"
    bool noRename;       // not even a plain move is to be had
    Writer writer;
    int status;
    const char* reason;  // the line's reason, when the run ends 103
    const char* after;   // what the name holds at the end (null: nothing stands there)
  };
  constexpr const char* kRemovedUnderWriter =
      "another process opened it for writing as it was removed: what it writes goes into the removed file";
  const Case cases[] = {
      {"no writer", "unlink", false, Writer::kNone, 0, nullptr, nullptr},
      {"a writer opens the name before the unlink", "unlink", false, Writer::kOpensTheName, 0, nullptr,
       "late line\n"},
      // The lease is looked at again after the removal.
      {"a writer opens the file, found before it went, before the unlink", "unlink", false,
       Writer::kOpensTheFileAside, 103, kRemovedUnderWriter, nullptr},
      // A kept file goes back under its name, with what the writer wrote once the lease went.
      {"a writer opens the file while it is aside", "aside", false, Writer::kOpensTheFileAside, 103,
       "another process opened it for writing as it was being deleted; it is left in its place",
       "first line\nlate line\n"},
      {"no move at all: a writer opens the name before the unlink", "unlink", true, Writer::kOpensTheName, 103,
       kRemovedUnderWriter, nullptr},
      // A run ended while the file is aside puts it back under its name.
      {"a signal while the file is aside", "aside", false, Writer::kNoneButASignal, 1000 + SIGTERM, nullptr,
       "first line\n"},
  };
  const std::string log = (folder_ / "app.log").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(P("c.tq"));
    WriteFile(log, "first line\n");
    std::vector<std::string> env{"TORQ_STOP_NAME=" + log, std::string("TORQ_STOP_AT=") + c.stopAt};
    if (c.noRename) env.push_back("TORQ_STOP_NO_RENAME=1");
    Child run(Start({"compress", "torqin=" + log, "torqfile=c.tq", "options=nopath", "indelete", "show=error"},
                    "run", Preload("torq_stop_at_delete.so", env)));
    ASSERT_TRUE(WaitUntilStopped(run.Pid(), 60)) << ReadFile(P(".err-run"));
    std::optional<Child> writer;
    if (c.writer == Writer::kNoneButASignal) kill(run.Pid(), SIGTERM);  // taken as it goes on
    if (c.writer == Writer::kOpensTheName || c.writer == Writer::kOpensTheFileAside) {
      const std::string target = c.writer == Writer::kOpensTheName ? log : Aside();
      ASSERT_FALSE(target.empty()) << "the file is not aside";
      const pid_t pid = torqtest::ForkTiedToTest();
      if (pid == 0) {
        alarm(60);
        const int flags = O_WRONLY | O_APPEND | (c.writer == Writer::kOpensTheName ? O_CREAT : 0);
        const int fd = open(target.c_str(), flags, 0644);
        _exit(fd >= 0 && write(fd, "late line\n", 10) == 10 ? 0 : 1);
      }
      writer.emplace(pid);
      // The writer is through, or its open waits on the run's lease.
      for (int i = 0; i < 3000 && !LeaseBreaking(run.Pid()); ++i) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
        usleep(10000);
      }
    }
    kill(run.Pid(), SIGCONT);
    const int status = run.Finish(60);
    // Where its line must land, the writer got through; elsewhere its open may fail, as the file
    // it waited for is gone.
    const int wrote = writer ? writer->Finish(60) : 0;
    if (c.after != nullptr) {
      EXPECT_EQ(wrote, 0);
    }
    const std::string err = ReadFile(P(".err-run"));
    EXPECT_EQ(status, c.status) << err;
    if (c.reason != nullptr) {
      EXPECT_NE(err.find(log + ": " + c.reason), std::string::npos) << err;
    }
    if (c.after == nullptr) {
      EXPECT_FALSE(fs::exists(log));
    } else {
      EXPECT_EQ(ReadFile(log), c.after);
    }
    EXPECT_EQ(Aside(), "");
    for (std::string left = Aside(); !left.empty(); left = Aside()) fs::remove(left);  // the next case starts clean
    fs::remove(log);
  }
}

INSTANTIATE_TEST_SUITE_P(Places, Torq4DeleteWithWriter, ::testing::Values(Place::kOwnFolder, Place::kFuse),
                         [](const ::testing::TestParamInfo<Place>& info) {
                           return info.param == Place::kOwnFolder ? "OwnFolder" : "Fuse";
                         });

}  // namespace
}  // namespace torq4test
