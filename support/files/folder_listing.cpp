#include "support/files/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string_view>

#include "support/files/name_gate.h"
#include "support/files/owned_fd.h"
#include "support/platform/find_files.h"

namespace torq {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};


// The named file itself, found by the gate's walk and looked at in the folder it reached.
int CollectLiteral(const std::string& pattern, std::vector<std::string>& paths) {
  GateWalkRules rules;
  OwnedFd folder;
  std::string leaf;
  bool processLink = false;
  if (const int error = GateWalk(pattern, rules, folder.Out(), leaf, processLink); error != 0) {
    // A name the rules refuse is still there to be named: its open refuses it with the rule,
    // and the run goes on with the next name.
    if (error != EACCES || !TakeGateRefusal()) return error;
    TakeGateRefusalReason();
    paths.push_back(pattern);
    return 0;
  }
  struct stat st {};
  if (::fstatat(folder.Get(), leaf.empty() ? "." : leaf.c_str(), &st, processLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return errno;
  }
  paths.push_back(pattern);
  return 0;
}

int Collect(const std::string& pattern, std::vector<std::string>& paths) {
  const std::size_t slash = pattern.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
  const std::string_view last = std::string_view(pattern).substr(dir.size());
  if (!platform::HasWildcards(last)) return CollectLiteral(pattern, paths);

  GateWalkRules rules;
  rules.allFolders = true;
  OwnedFd walked;
  std::string leaf;
  bool processLink = false;
  if (const int error = GateWalk(dir.empty() ? "." : dir, rules, walked.Out(), leaf, processLink); error != 0) {
    return error;
  }
  // The folder the walk reached, opened for reading from its own descriptor.
  const int listed = ::openat(walked.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return errno;
  std::unique_ptr<DIR, DirCloser> d(::fdopendir(listed));
  if (!d) {
    const int error = errno;
    ::close(listed);
    return error;
  }
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(d.get());
    if (!e) {
      if (errno != 0) return errno;
      break;
    }
    const std::string_view name(e->d_name);
    if (name.empty() || name[0] == '.') continue;  // hidden names, "." and ".."
    if (!platform::WildcardMatch(last, name)) continue;
    if (e->d_type != DT_REG) {
      // A link to a regular file counts as one; its open meets the gate's rules.
      struct stat st {};
      if (::fstatat(listed, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    }
    std::string path = dir;
    path += name;
    paths.push_back(std::move(path));
  }
  if (paths.empty()) return ENOENT;
  std::sort(paths.begin(), paths.end());
  return 0;
}

}  // namespace

int FindFirst(const char* pattern, FileSearch*& search, const std::string*& path) {
  search = nullptr;
  path = nullptr;
  if (!pattern || !*pattern) return ENOENT;
  try {
    auto found = std::make_unique<FileSearch>();
    if (const int error = Collect(pattern, found->paths)) return error;
    path = &found->paths[0];
    found->next = 1;
    search = found.release();
    return 0;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
}

const std::string* FindNext(FileSearch& search) {
  if (search.next >= search.paths.size()) return nullptr;
  return &search.paths[search.next++];
}

void FindClose(FileSearch*& search) {
  delete search;
  search = nullptr;
}

}  // namespace torq
