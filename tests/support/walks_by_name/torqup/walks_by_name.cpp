// A file as it would stand in torqup/ if it broke the rule: every way it reaches a name, thirteen
// calls, none through the file layer's API. Compiled, never linked into anything: the test of the
// rule reads this object and must name it for each call it makes itself, and the wrappers' object
// for the three made through them.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace walks_by_name {

// Wrappers as the platform layer once had them (by_name_wrappers.cpp beside this fixture).
int FileDelete(const char* name);
int F_FileExists(const char* name);
bool MakeDirectoryTree(const char* name);

int ReachEveryName(const std::string& path) {
  int reached = 0;
  std::ifstream in(path);
  reached += in.is_open();
  std::ofstream out;
  out.open(path + ".out");
  reached += out.is_open();
  char* const argv[] = {nullptr};
  reached += execv(path.c_str(), argv);
  pid_t child = 0;
  reached += posix_spawn(&child, path.c_str(), nullptr, nullptr, argv, nullptr);
  reached += static_cast<int>(syscall(SYS_openat, AT_FDCWD, path.c_str(), O_RDONLY));
  reached += openat(-100, path.c_str(), O_RDONLY);
  char temporary[] = "walks_by_name.XXXXXX";
  reached += mkstemp(temporary);
  reached += rmdir(path.c_str());
  reached += mkfifo(path.c_str(), 0600);
  // open by a name found at run time: no call to it stands in the object
  using Open = int (*)(const char*, int, ...);
  if (const auto open_ = reinterpret_cast<Open>(dlsym(RTLD_DEFAULT, "open"))) reached += open_(path.c_str(), O_RDONLY);
  reached += FileDelete(path.c_str());
  reached += F_FileExists(path.c_str());
  reached += MakeDirectoryTree(path.c_str());
  return reached;
}

}  // namespace walks_by_name
