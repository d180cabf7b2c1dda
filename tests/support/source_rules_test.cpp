// Outside support/ (the platform layer and the file layer) no product code passes a path to the
// system: every file is reached through the name gate's places. This test reads the product's
// sources and names, with file and line, every call that walks a path from the current folder or
// the root, so the rule stays true as the code changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Calls that take a path and walk it from the current folder or the root.
constexpr std::array<std::string_view, 23> kPathCalls = {
    "open",   "open64", "fopen",   "freopen", "creat",    "stat",     "stat64",  "lstat",
    "access", "mkdir",  "rename",  "unlink",  "remove",   "link",     "symlink", "chmod",
    "chown",  "lchown", "truncate", "realpath", "opendir", "dlopen",  "readlink"};

// Places where a path is walked on purpose, each with its reason: the file (from the source
// root), the call, and a text of the line that tells the one place from others.
struct Exception {
  std::string_view file;
  std::string_view call;
  std::string_view line;
  std::string_view reason;
};
constexpr Exception kExceptions[] = {
    {"launchers/torqupex/run_torq4.cpp", "stat", "::stat(path.c_str()",
     "the library finds the torq4 it starts, beside itself, before starting it"},
    {"launchers/torqupex/run_torq4.cpp", "access", "::access(path.c_str(), X_OK)",
     "the library finds the torq4 it starts, beside itself, before starting it"},
};

// The text with comments, string and character literals blanked (line breaks kept), so that
// only code is searched.
std::string CodeOnly(const std::string& text) {
  std::string out = text;
  enum { kCode, kLine, kBlock, kString, kChar, kRaw } state = kCode;
  std::string rawEnd;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    switch (state) {
      case kCode:
        if (c == '/' && next == '/') {
          state = kLine;
          out[i] = ' ';
        } else if (c == '/' && next == '*') {
          state = kBlock;
          out[i] = ' ';
        } else if (c == 'R' && next == '"' && (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])))) {
          const std::size_t open = std::min(text.find('(', i + 2), text.size());
          rawEnd.assign(1, ')');
          rawEnd.append(text, i + 2, open - (i + 2));
          rawEnd.push_back('"');
          state = kRaw;
        } else if (c == '"') {
          state = kString;
        } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1])))) {
          state = kChar;
        }
        break;
      case kLine:
        if (c == '\n') state = kCode; else out[i] = ' ';
        break;
      case kBlock:
        if (c == '*' && next == '/') {
          out[i] = out[i + 1] = ' ';
          ++i;
          state = kCode;
        } else if (c != '\n') {
          out[i] = ' ';
        }
        break;
      case kString:
      case kChar:
        if (c == '\\') {
          out[i] = ' ';
          if (i + 1 < out.size()) out[++i] = ' ';
        } else if (c == (state == kString ? '"' : '\'')) {
          state = kCode;
        } else if (c != '\n') {
          out[i] = ' ';
        }
        break;
      case kRaw:
        if (text.compare(i, rawEnd.size(), rawEnd) == 0) {
          i += rawEnd.size() - 1;
          state = kCode;
        } else if (c != '\n') {
          out[i] = ' ';
        }
        break;
    }
  }
  return out;
}

bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The qualifier in front of position `at` ("" for none, "::" for the global one, else the
// namespace or object it is reached through, "." and "->" included).
std::string QualifierBefore(const std::string& code, std::size_t at) {
  std::size_t i = at;
  while (i > 0 && code[i - 1] == ' ') --i;
  if (i >= 1 && code[i - 1] == '.') return ".";
  if (i >= 2 && code.compare(i - 2, 2, "->") == 0) return "->";
  if (i < 2 || code.compare(i - 2, 2, "::") != 0) return "";
  std::size_t end = i - 2, begin = end;
  while (begin > 0 && IdentifierChar(code[begin - 1])) --begin;
  return begin == end ? "::" : code.substr(begin, end - begin);
}

struct Finding {
  std::string where;  // file:line
  std::string what;
  std::string line;
};

std::vector<Finding> FindingsIn(const fs::path& root, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  const std::string code = CodeOnly(text);
  const std::string relative = fs::relative(file, root).generic_string();
  std::vector<Finding> found;
  auto lineOf = [&](std::size_t at) {
    const std::size_t number = static_cast<std::size_t>(std::count(code.begin(), code.begin() + static_cast<long>(at), '\n')) + 1;
    const std::size_t begin = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    return std::make_pair(number, text.substr(begin, end - begin));
  };
  auto report = [&](std::size_t at, const std::string& what, std::string_view call) {
    const auto [number, line] = lineOf(at);
    for (const Exception& e : kExceptions) {
      if (relative == e.file && call == e.call && line.find(e.line) != std::string::npos) return;
    }
    found.push_back({relative + ":" + std::to_string(number), what, line});
  };
  for (std::size_t i = 0; i < code.size();) {
    if (!IdentifierChar(code[i]) || (i > 0 && IdentifierChar(code[i - 1]))) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < code.size() && IdentifierChar(code[end])) ++end;
    const std::string_view word(code.data() + i, end - i);
    if (word == "AT_FDCWD") {
      report(i, "a *at call given AT_FDCWD", word);
    } else if (word == "filesystem" && QualifierBefore(code, i) == "std") {
      report(i, "std::filesystem", word);
    } else if (std::find(kPathCalls.begin(), kPathCalls.end(), word) != kPathCalls.end()) {
      std::size_t after = end;
      while (after < code.size() && (code[after] == ' ' || code[after] == '\n')) ++after;
      const std::string qualifier = QualifierBefore(code, i);
      if (after < code.size() && code[after] == '(' && (qualifier.empty() || qualifier == "::" || qualifier == "std")) {
        report(i, std::string(word) + "() walks a path", word);
      }
    }
    i = end;
  }
  return found;
}

TEST(SourceRules, NoPathIsWalkedOutsideTheFileLayer) {
  const fs::path root = TORQ_SOURCE_DIR;
  ASSERT_TRUE(fs::is_directory(root / "support")) << root;
  std::vector<Finding> found;
  std::size_t files = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (it->is_directory()) {
      // Tests, fuzz targets and benchmarks are no part of the product; the file layer is where
      // paths are walked.
      const fs::path relative = fs::relative(path, root);
      if (name.starts_with(".") || name.starts_with("build") || relative == "tests" || relative == "fuzz" ||
          relative == "bench" || relative == "support") {
        it.disable_recursion_pending();
      }
      continue;
    }
    const std::string extension = path.extension().string();
    if (extension != ".cpp" && extension != ".h" && extension != ".c") continue;
    ++files;
    for (Finding& f : FindingsIn(root, path)) found.push_back(std::move(f));
  }
  EXPECT_GT(files, 0u);
  std::string report;
  for (const Finding& f : found) report += f.where + ": " + f.what + ":\n    " + f.line + "\n";
  EXPECT_TRUE(found.empty()) << "calls that walk a path outside support/:\n" << report;
}

}  // namespace
