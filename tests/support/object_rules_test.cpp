// Outside the file layer (support/files/) no code reaches the file system by a name, nor starts a
// program by one. The rule is read off what is compiled: every symbol each product object takes
// from outside, from its ELF symbol table, so no spelling escapes it (a stream, `syscall`, a
// macro, an inline function of a header). The *at calls count too: in an object a folder
// descriptor cannot be told from the current folder's, so outside the file layer a file is
// reached only through that layer's API. CMake lists the objects (product_objects.txt).
#include <cxxabi.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// C calls that take a name and walk it, or start the program it names, under every symbol the C
// library (and zlib) give them.
constexpr std::string_view kNameCalls[] = {
    // open
    "open", "open64", "__open_2", "__open64_2", "openat", "openat64", "__openat_2", "__openat64_2", "creat",
    "creat64", "fopen", "fopen64", "freopen", "freopen64", "name_to_handle_at", "open_by_handle_at", "gzopen",
    "gzopen64",
    // look
    "stat", "stat64", "lstat", "lstat64", "fstatat", "fstatat64", "newfstatat", "statx", "__xstat", "__xstat64",
    "__lxstat", "__lxstat64", "__fxstatat", "__fxstatat64", "statvfs", "statvfs64", "statfs", "statfs64",
    "access", "faccessat", "euidaccess", "eaccess", "pathconf", "realpath", "__realpath_chk",
    "canonicalize_file_name", "readlink", "readlinkat", "__readlink_chk", "__readlinkat_chk", "getxattr",
    "lgetxattr", "listxattr", "llistxattr",
    // folders
    "opendir", "scandir", "scandir64", "scandirat", "scandirat64", "glob", "glob64", "ftw", "ftw64", "nftw",
    "nftw64", "fts_open", "mkdir", "mkdirat", "rmdir", "chdir", "chroot",
    // change
    "rename", "renameat", "renameat2", "unlink", "unlinkat", "remove", "link", "linkat", "symlink", "symlinkat",
    "chmod", "lchmod", "fchmodat", "chown", "lchown", "fchownat", "truncate", "truncate64", "utime", "utimes",
    "lutimes", "futimesat", "utimensat", "setxattr", "lsetxattr", "removexattr", "lremovexattr", "mkfifo",
    "mkfifoat", "mknod", "mknodat", "__xmknod", "__xmknodat",
    // temporary files
    "mkstemp", "mkstemp64", "mkstemps", "mkstemps64", "mkostemp", "mkostemp64", "mkostemps", "mkostemps64",
    "mkdtemp", "mktemp", "tmpfile", "tmpfile64", "tmpnam", "tmpnam_r", "tempnam",
    // programs and modules
    "execv", "execve", "execvp", "execvpe", "execl", "execle", "execlp", "fexecve", "execveat", "posix_spawn",
    "posix_spawnp", "system", "popen", "dlopen", "dlmopen",
    // any of the above, and anything else, found by its name at run time
    "dlsym", "dlvsym",
    // the system's own door, and names of other kinds
    "syscall", "bind", "connect", "shm_open", "shm_unlink", "sem_open", "sem_unlink", "mq_open", "mq_unlink",
    "inotify_add_watch", "fanotify_mark", "mount", "umount", "umount2", "acct", "swapon", "swapoff"};

// The C++ library's roads to a name: std::filesystem, and a file stream or buffer opened by name.
const std::regex kNamedStreams(
    R"(filesystem::|basic_(i|o)?fstream<.*>::(basic_(i|o)?fstream\((char const\*|std::__cxx11::basic_string|std::basic_string)|open\()|basic_filebuf<.*>::open\(|__basic_file<.*>::open\()");

// Uses outside the file layer that stand, each with its reason: the source file (from the source
// root) and the symbol.
struct Exception {
  std::string_view source;
  std::string_view symbol;
  std::string_view reason;
};
// None stands today: every road to a name goes through the file layer. A use that must stand
// is added here with its reason, for example {"launchers/x.cpp", "open", "why it may"}.
constexpr std::array<Exception, 0> kExceptions{};

// An object and the source file it is compiled from (from the source root).
struct Listed {
  std::string source;
  std::string object;
};

// The objects a list of CMake's holds: one line a target, tab-separated: the target, its source
// folder (from the source root), its objects. An object's path beneath "<target>.dir/" is its
// source's beneath that folder.
std::vector<Listed> ReadObjectList(const fs::path& file) {
  std::vector<Listed> listed;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    if (fields.size() < 3) continue;
    const std::string mark = "/" + fields[0] + ".dir/";
    for (std::size_t i = 2; i < fields.size(); ++i) {
      const std::string& object = fields[i];
      const std::size_t at = object.find(mark);
      std::string rest = at == std::string::npos ? object : object.substr(at + mark.size());
      if (rest.ends_with(".o")) rest.resize(rest.size() - 2);
      const fs::path source = (fs::path(fields[1]) / rest).lexically_normal();
      listed.push_back({source.generic_string(), object});
    }
  }
  return listed;
}

// The symbols an ELF object takes from outside (undefined, global or weak). Empty with `error`
// set when the file is no 64-bit ELF object of this machine's byte order.
std::vector<std::string> TakenSymbols(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> taken;
  auto fits = [&](std::uint64_t offset, std::uint64_t size) {
    return offset <= bytes.size() && size <= bytes.size() - offset;
  };
  Elf64_Ehdr header {};
  if (!fits(0, sizeof header)) {
    error = "not an ELF object";
    return taken;
  }
  std::memcpy(&header, bytes.data(), sizeof header);
  const bool littleEndian = std::endian::native == std::endian::little;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != (littleEndian ? ELFDATA2LSB : ELFDATA2MSB) || header.e_type != ET_REL ||
      header.e_shentsize != sizeof(Elf64_Shdr) || !fits(header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr))) {
    error = "not a 64-bit ELF object of this machine";
    return taken;
  }
  auto section = [&](std::size_t index) {
    Elf64_Shdr s {};
    std::memcpy(&s, bytes.data() + header.e_shoff + index * sizeof s, sizeof s);
    return s;
  };
  bool symbolTable = false;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_SYMTAB) continue;
    symbolTable = true;
    if (symbols.sh_link >= header.e_shnum || symbols.sh_entsize != sizeof(Elf64_Sym) ||
        !fits(symbols.sh_offset, symbols.sh_size)) {
      error = "a damaged symbol table";
      return {};
    }
    const Elf64_Shdr names = section(symbols.sh_link);
    if (!fits(names.sh_offset, names.sh_size)) {
      error = "a damaged name table";
      return {};
    }
    for (std::uint64_t at = 0; at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol {};
      std::memcpy(&symbol, bytes.data() + symbols.sh_offset + at, sizeof symbol);
      const unsigned binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx != SHN_UNDEF || symbol.st_name == 0 || symbol.st_name >= names.sh_size ||
          (binding != STB_GLOBAL && binding != STB_WEAK)) {
        continue;
      }
      const char* name = bytes.data() + names.sh_offset + symbol.st_name;
      taken.emplace_back(name, strnlen(name, names.sh_size - symbol.st_name));
    }
  }
  if (!symbolTable) error = "no symbol table";
  return taken;
}

std::string Demangled(const std::string& symbol) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> text(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                         &std::free);
  return status == 0 && text ? std::string(text.get()) : symbol;
}

// Whether taking `symbol` reaches a name; `shown` gets the name to print.
bool ReachesAName(const std::string& symbol, std::string& shown) {
  shown = symbol;
  if (std::find(std::begin(kNameCalls), std::end(kNameCalls), symbol) != std::end(kNameCalls)) return true;
  if (!symbol.starts_with("_Z")) return false;
  shown = Demangled(symbol);
  return std::regex_search(shown, kNamedStreams);
}

bool InFileLayer(const std::string& source) { return source.starts_with("support/files/"); }

struct Finding {
  std::string source;
  std::string symbol;  // as taken
  std::string shown;   // demangled
};

struct Checked {
  std::vector<Finding> found;
  std::set<const Exception*> used;
  std::vector<std::string> unreadable;
  std::size_t symbols = 0;
};

// Every symbol that reaches a name, taken by an object outside the file layer and not excepted.
Checked Check(const std::vector<Listed>& objects) {
  Checked checked;
  for (const Listed& listed : objects) {
    std::string error;
    const std::vector<std::string> taken = TakenSymbols(listed.object, error);
    if (!error.empty()) {
      checked.unreadable.push_back(listed.object + ": " + error);
      continue;
    }
    checked.symbols += taken.size();
    if (InFileLayer(listed.source)) continue;
    for (const std::string& symbol : taken) {
      std::string shown;
      if (!ReachesAName(symbol, shown)) continue;
      const auto exception = std::find_if(std::begin(kExceptions), std::end(kExceptions), [&](const Exception& e) {
        return e.source == listed.source && e.symbol == symbol;
      });
      if (exception != std::end(kExceptions)) {
        checked.used.insert(exception);
        continue;
      }
      checked.found.push_back({listed.source, symbol, shown});
    }
  }
  return checked;
}

std::string Report(const std::vector<Finding>& found) {
  std::string report;
  for (const Finding& f : found) report += "  " + f.source + ": takes " + f.shown + "\n";
  return report;
}

const fs::path kLists = TORQ_OBJECT_LISTS;
const fs::path kSources = TORQ_SOURCE_DIR;

TEST(ObjectRules, NoObjectOutsideTheFileLayerReachesAName) {
  const std::vector<Listed> objects = ReadObjectList(kLists / "product_objects.txt");
  ASSERT_FALSE(objects.empty()) << "no objects listed in " << kLists / "product_objects.txt";
  for (const Listed& listed : objects) {
    EXPECT_TRUE(fs::is_regular_file(kSources / listed.source)) << listed.object << ": no source " << listed.source;
  }
  // Each library and program of the product is there.
  for (const char* source : {"support/files/name_gate.cpp", "support/platform/file_io.cpp", "fio/buffered_writer.cpp",
                             "nuc/cx7.cpp", "torqup/program/main.cpp", "torqinit/program/torqinit_main.cpp",
                             "launchers/torqcmd/main.cpp", "launchers/torqupex/exports.cpp"}) {
    EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [&](const Listed& l) { return l.source == source; }))
        << source << " is not among the objects checked";
  }
  const Checked checked = Check(objects);
  EXPECT_TRUE(checked.unreadable.empty()) << checked.unreadable.front();
  // The reader sees what the file layer takes: a reader that saw nothing would pass any object.
  const auto gate = std::find_if(objects.begin(), objects.end(),
                                 [](const Listed& l) { return l.source == "support/files/name_gate.cpp"; });
  ASSERT_NE(gate, objects.end());
  std::string error;
  const std::vector<std::string> gateTakes = TakenSymbols(gate->object, error);
  EXPECT_NE(std::find(gateTakes.begin(), gateTakes.end(), "openat"), gateTakes.end()) << error;

  EXPECT_TRUE(checked.found.empty()) << "objects outside the file layer (support/files/) that reach a name:\n"
                                     << Report(checked.found);
  std::string stale;
  for (const Exception& e : kExceptions) {
    if (!checked.used.contains(&e)) stale += "  " + std::string(e.source) + ": " + std::string(e.symbol) + "\n";
  }
  EXPECT_TRUE(stale.empty()) << "exceptions no object needs any more (remove them):\n" << stale;
}

// A file in torqup/ that reaches names in every way the rule knows of, and by-name wrappers
// outside the file layer: both objects are named, with each call.
TEST(ObjectRules, AFileThatReachesNamesIsNamedCallByCall) {
  std::vector<Listed> objects = ReadObjectList(kLists / "fixture_objects.txt");
  ASSERT_EQ(objects.size(), 2u);
  const std::string fixture = "tests/support/walks_by_name/";
  for (Listed& listed : objects) {
    ASSERT_TRUE(listed.source.starts_with(fixture)) << listed.source;
    listed.source.erase(0, fixture.size());  // judged where it would stand in the product
  }
  const Checked checked = Check(objects);
  ASSERT_TRUE(checked.unreadable.empty()) << checked.unreadable.front();
  auto named = [&](const std::string& source, const std::string& symbol) {
    return std::any_of(checked.found.begin(), checked.found.end(),
                       [&](const Finding& f) { return f.source == source && f.symbol == symbol; });
  };
  const std::string torqup = "torqup/walks_by_name.cpp";
  for (const char* call : {"execv", "posix_spawn", "syscall", "openat", "mkstemp", "rmdir", "mkfifo", "dlsym"}) {
    EXPECT_TRUE(named(torqup, call)) << call << " is not named:\n" << Report(checked.found);
  }
  // The streams opened by name: whether as a stream's constructor or open, or its buffer's open.
  const auto streams = std::count_if(checked.found.begin(), checked.found.end(), [&](const Finding& f) {
    return f.source == torqup && (f.shown.find("stream") != std::string::npos || f.shown.find("filebuf") != std::string::npos);
  });
  EXPECT_GE(streams, 1) << Report(checked.found);
  const std::string wrappers = "support/platform/by_name_wrappers.cpp";
  for (const char* call : {"unlink", "stat", "mkdir"}) {
    EXPECT_TRUE(named(wrappers, call)) << call << " is not named:\n" << Report(checked.found);
  }
  for (const Finding& f : checked.found) EXPECT_TRUE(f.source == torqup || f.source == wrappers) << f.source;
}

}  // namespace
