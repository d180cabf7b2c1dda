// By-name wrappers as the platform layer once had them: a wrapper outside the file layer is named
// by the test of the rule at its own object, whoever calls it.
#include <sys/stat.h>
#include <unistd.h>

namespace walks_by_name {

int FileDelete(const char* name) { return unlink(name); }

int F_FileExists(const char* name) {
  struct stat info {};
  return stat(name, &info) == 0 && !S_ISDIR(info.st_mode);
}

bool MakeDirectoryTree(const char* name) { return mkdir(name, 0777) == 0; }

}  // namespace walks_by_name
