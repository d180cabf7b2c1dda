#include "support/platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "support/files/name_gate.h"
#include "support/files/whole_file.h"
#include "support/platform/file_io.h"

namespace torq::platform {
namespace {

struct Value {
  std::string name, value;
};
struct Key {
  std::string name;
  std::vector<Value> values;
};

std::string Folder() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::string(xdg) + "/torq";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/torq";
  return {};
}

// Reads the whole file, reached by the gate's walk; a missing file is an empty registry.
int Load(std::vector<Key>& keys) {
  const std::string file = RegistryFile();
  if (file.empty()) return ENOENT;
  // Not held open by a FIFO planted under the name: only a regular file is read.
  const int fd = GateOpen(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? 0 : errno;
  std::string text;
  int error = 0;
  if (struct stat info {}; fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = EINVAL;
  }
  char chunk[4096];
  while (error == 0) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno;
    }
  }
  ::close(fd);
  if (error != 0) return error;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      keys.push_back({line.substr(1, line.size() - 2), {}});
    } else if (auto eq = line.find('='); eq != std::string::npos && !keys.empty()) {
      std::string name = line.substr(0, eq);
      keys.back().values.push_back({name == "@" ? "" : name, line.substr(eq + 1)});
    }
  }
  return 0;
}

int Save(const std::vector<Key>& keys) {
  std::ostringstream text;
  for (const Key& k : keys) {
    text << '[' << k.name << "]\n";
    for (const Value& v : k.values) text << (v.name.empty() ? "@" : v.name) << '=' << v.value << '\n';
  }
  const std::string file = RegistryFile();
  if (file.empty()) return ENOENT;
  // Its folders walked and made by the gate, the file replaced whole within the folder reached:
  // a temporary no one can foresee, readable by its owner only, then a rename there. A link at
  // the name, as Load reads through it, is followed: the user's own registry kept elsewhere
  // gets the new text, and the link stays.
  WholeFile whole;
  int fd = -1;
  int error = whole.Begin(file, true, 0600, fd, true);
  if (error != 0) return error;
  const std::string s = text.str();
  std::size_t written = 0;
  error = FileWrite(fd, s.data(), s.size(), written);
  if (error == 0) error = FileFlush(fd);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error != 0 ? error : whole.Commit();
}

bool Storable(const std::string& s) { return s.find_first_of("\n\r") == std::string::npos; }

}  // namespace

std::string RegistryFile() {
  const std::string folder = Folder();
  return folder.empty() ? folder : folder + "/registry";
}

int RegistryQueryString(const std::string& key, const std::string& name, std::string& value) {
  std::vector<Key> keys;
  if (int rc = Load(keys)) return rc;
  for (const Key& k : keys)
    if (k.name == key)
      for (const Value& v : k.values)
        if (v.name == name) {
          value = v.value;
          return 0;
        }
  return ENOENT;
}

int RegistrySetString(const std::string& key, const std::string& name, const std::string& value) {
  if (!Storable(key) || !Storable(name) || !Storable(value) || name.find('=') != std::string::npos ||
      name == "@")
    return EINVAL;
  std::vector<Key> keys;
  if (int rc = Load(keys)) return rc;
  Key* target = nullptr;
  for (Key& k : keys)
    if (k.name == key) target = &k;
  if (!target) target = &keys.emplace_back(Key{key, {}});
  bool set = false;
  for (Value& v : target->values)
    if (v.name == name) v.value = value, set = true;
  if (!set) target->values.push_back({name, value});
  return Save(keys);
}

}  // namespace torq::platform
