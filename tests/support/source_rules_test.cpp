// What the objects cannot show: the file layer's API takes folder descriptors (places, the *At
// checks), and AT_FDCWD handed to it would have a name reached from the current folder, never
// walked by the gate, with no symbol to tell (object_rules_test.cpp reads the calls themselves).
// So outside the file layer (support/files/) no product source names AT_FDCWD: this test reads
// them, comments and literals blanked, and names each use with file and line.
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
  auto report = [&](std::size_t at, const std::string& what) {
    const auto [number, line] = lineOf(at);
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
    if (word == "AT_FDCWD") report(i, "AT_FDCWD: a name reached from the current folder, not walked by the gate");
    i = end;
  }
  return found;
}

TEST(SourceRules, NoCurrentFolderDescriptorOutsideTheFileLayer) {
  const fs::path root = TORQ_SOURCE_DIR;
  ASSERT_TRUE(fs::is_directory(root / "support")) << root;
  std::vector<Finding> found;
  std::size_t files = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (it->is_directory()) {
      // Tests, fuzz targets and benchmarks are no part of the product; the file layer is where
      // names are walked.
      const fs::path relative = fs::relative(path, root);
      if (name.starts_with(".") || name.starts_with("build") || relative == "tests" || relative == "fuzz" ||
          relative == "bench" || relative == "support/files") {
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
  EXPECT_TRUE(found.empty()) << "AT_FDCWD outside support/files/:\n" << report;
}

}  // namespace
