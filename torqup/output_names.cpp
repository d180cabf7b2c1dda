/*
 * Turns decompress output patterns into file names and prepares those names for opening.
 * OutputPatternKind classifies a pattern once, and ApplyNamePattern maps each source name through
 * it. ConfineStoredName cuts a member's stored name down to a relative path. FinishOutputName
 * joins the result to the output path, makes it a full walked path and creates its folders through
 * the name gate, keeping the last folder made in the run state so consecutive members of one
 * folder make it only once. SameFileCheck compares an input and an output by device and inode,
 * then by full path.
 */
#include "torqup/output_names.h"

#include "support/files/place.h"

#include "support/build_stamp.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <vector>

#include "support/message_output.h"
#include "support/files/name_gate.h"
#include "support/paths.h"
#include "support/shown_names.h"
#include "torqup/run_state.h"

TORQ_BUILD_STAMP("TorqNames")

namespace {

// The last part of a stored name: what follows its last '/' or '\', whichever comes later (a
// Linux name may hold a backslash inside a folder's name); without either, what follows a drive's
// ':' when `drive` says so.
std::string_view AfterLast(std::string_view name, bool drive) {
  // Both separators are searched together, so "dir\sub/file" gives "file". A drive's colon counts
  // only when neither occurs, so "C:name" gives "name".
  std::size_t at = name.find_last_of("\\/");
  if (at == std::string_view::npos && drive) at = name.rfind(':');
  return at == std::string_view::npos ? name : name.substr(at + 1);
}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string MemberName(std::int32_t member) {
  char text[32];
  // At least four digits, zero-padded: member 7 becomes "Member#0007", while member 12345 keeps
  // all five digits.
  std::snprintf(text, sizeof text, "Member#%04ld", static_cast<long>(member));
  return text;
}

// The member number of "#n..." when n > 0, else 0.
std::int32_t SelectedNumber(std::string_view text) {
  if (text.size() < 2 || text[0] != '#') return 0;
  std::int32_t n = 0;
  const auto [end, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), n);
  // from_chars stops at the first non-digit, so "#3=new" yields 3. "#", "#x" and a number too
  // large for 32 bits yield 0.
  if (ec != std::errc{} || end == text.data() + 1) return 0;
  return n > 0 ? n : 0;
}

// A standard stream (empty name) is looked at through its descriptor.
bool StatOf(int stream, const std::string& path, struct stat* info) {
  // A stat that fails, as for a name not there yet, is false; SameFileCheck then skips the inode
  // test instead of failing.
  if (path.empty()) return fstat(stream, info) == 0;
  // Walked by the gate's rules, from the folder held for it.
  return torq::LookNamed(path, *info) == 0;
}

}  // namespace

PatternKind OutputPatternKind(std::string_view pattern, bool* balanced) {
  std::size_t opens = 0, closes = 0;
  for (char c : pattern) {
    opens += c == '[';
    closes += c == ']';
  }
  *balanced = opens == closes;
  if (pattern.empty() || pattern[0] != '[') return PatternKind::kPlain;
  if (pattern == "[*]") return PatternKind::kWhole;
  if (pattern == "[]") return PatternKind::kLastPart;
  if (pattern.starts_with("[#")) return PatternKind::kSelect;
  const std::size_t equals = pattern.find('=');
  if (equals != std::string_view::npos) {
    const std::size_t close = pattern.find(']', equals);
    // The '=' must lie inside the brackets, with ']' as the last character. "[a=b]" is kRename,
    // while "[a]=b" finds no ']' after its '=' and is kSelect.
    if (close == pattern.size() - 1) return PatternKind::kRename;
  }
  return PatternKind::kSelect;
}

std::int32_t ApplyNamePattern(std::string_view source, std::string_view pattern, std::int32_t member,
                              std::string& out, bool& fromSource) {
  // Set before any branch; only a plain name, a generated member name and a typed "=new" clear it.
  fromSource = true;
  if (pattern.empty() || pattern[0] != '[') {
    fromSource = false;
    out.assign(pattern);
    return 0;
  }
  if (pattern == "[#]") {
    fromSource = false;
    out = MemberName(member);
    return 0;
  }
  if (pattern == "[]") {
    if (source.empty()) {
      fromSource = false;
      out = MemberName(member);
    } else {
      out.assign(AfterLast(source, true));
    }
    return 0;
  }
  if (pattern == "[*]") {
    out.assign(source);
    return 0;
  }
  const std::size_t close = pattern.find(']');
  // Without a ']' the rest of the pattern is the text; with one, the text stops before it, so
  // "[*.txt]" gives "*.txt".
  const std::string_view text = pattern.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  const bool selected = [&] {
    // The first test that applies decides, in this order: last-part forms, suffix, member number,
    // substring, replacement, then prefix.
    if (!text.empty() && (text[0] == '\\' || text[0] == '/')) {
      const std::string_view part = AfterLast(source, false);
      const std::string_view rest = text.substr(1);
      out.assign(part);
      if (rest.starts_with('*')) return EndsWith(part, rest.substr(1));
      if (rest.starts_with('?')) return part.find(rest.substr(1)) != std::string_view::npos;
      return part.starts_with(rest);
    }
    if (text.starts_with('*')) {
      out.assign(source);
      return EndsWith(source, text.substr(1));
    }
    if (const std::int32_t n = SelectedNumber(text); n > 0) {
      const std::size_t equals = text.find('=');
      if (equals != std::string_view::npos) {
        fromSource = false;
        out.assign(text.substr(equals + 1));
      } else {
        out.assign(source);
      }
      // Every member gets a name assigned, but only the numbered one is selected: "[#3=new]" names
      // member 3 "new" and gives kRcNotSelected for all others.
      return member == n;
    }
    if (text.starts_with('?')) {
      out.assign(source);
      return source.find(text.substr(1)) != std::string_view::npos;
    }
    if (const std::size_t equals = pattern.find('='); equals != std::string_view::npos) {
      // [old]=new or [old=new]: every occurrence of old is replaced.
      const std::size_t innerEquals = text.find('=');
      // With "[old=new]" the part before the inner '=' is searched for; with "[old]=new" the whole
      // bracket text is. The replacement runs to the next ']', so "[old]=new" on "old/old.txt"
      // gives "new/new.txt".
      const std::string_view old = innerEquals == std::string_view::npos ? text : text.substr(0, innerEquals);
      std::string_view replacement = pattern.substr(equals + 1);
      replacement = replacement.substr(0, replacement.find(']'));
      // An empty search text would match at every offset without advancing, so it selects nothing.
      if (old.empty()) return false;
      out.clear();
      std::size_t from = 0;
      bool found = false;
      for (std::size_t at; (at = source.find(old, from)) != std::string_view::npos; from = at + old.size()) {
        out.append(source.substr(from, at - from)).append(replacement);
        found = true;
      }
      out.append(source.substr(from));
      return found;
    }
    out.assign(source);
    // A bracketed text with no marker is a prefix test: "[abc]" selects "abcdef" and keeps the
    // name unchanged.
    return source.starts_with(text);
  }();
  return selected ? 0 : kRcNotSelected;
}

bool ConfineStoredName(std::string& name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  // Only an ASCII letter followed by ':' counts as a drive. "C:\..\x" becomes "C:/../x", then
  // "/../x", then "../x", which the loop below refuses.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    name.erase(0, 2);
  }
  name.erase(0, name.find_first_not_of('/'));
  if (name.empty() || name.size() > kMaxOutputName) return false;
  std::string_view rest = name;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    // Each '/'-separated component is compared whole, so "a..b" passes and "a/../b" does not.
    if (rest.substr(0, slash) == "..") return false;
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  // An embedded NUL would end the name early once it is passed on as a C string.
  return name.find('\0') == std::string::npos;
}

std::int32_t FinishOutputName(std::string& name, std::string& outputPath, std::size_t* storedFrom) {
  if (name.empty()) return 0;
  std::vector<char> adapted(name.begin(), name.end());
  adapted.push_back('\0');
  // AdaptFileName works in place on a NUL-terminated copy, so the name is rebuilt from what it
  // leaves.
  AdaptFileName(adapted.data());
  std::string local(adapted.data());
  if (!outputPath.empty()) {
    if (outputPath.back() != '/') outputPath.push_back('/');
    // The path gets one trailing '/' and the name loses its leading ones, so the name always lands
    // beneath the path.
    local.erase(0, local.find_first_not_of('/'));
    local.insert(0, outputPath);
  }
  char full[kTorqMaxPath];
  // A ".." the user typed after a link counts from where the link led: it is left to the walk.
  const std::uint32_t n = F_GetWalkedPathName(local.c_str(), sizeof full, full);
  if (n == 0) return kRcInvalidName;
  // A length that does not fit the buffer, or one past kMaxOutputName, is refused. The report
  // shows whichever text is whole.
  if (n >= sizeof full || n > kMaxOutputName) {
    MsgPutSystemError(ENAMETOOLONG);
    MsgPutError(2, kRcNameTooLong, ShownName(n < sizeof full ? std::string_view(full, n) : local).c_str());
    return kRcNameTooLong;
  }
  name.assign(full, n);
  std::string folder = name.substr(0, name.rfind('/') + 1);
  if (storedFrom != nullptr) {
    // The output folder (or the current one): what follows it in the name is the stored part.
    char base[kTorqMaxPath];
    const std::uint32_t b = F_GetWalkedPathName(outputPath.empty() ? "." : outputPath.c_str(), sizeof base, base);
    std::string baseName(base, b < sizeof base ? b : 0);
    if (!baseName.empty() && baseName.back() != '/') baseName.push_back('/');
    // The base counts only as a strict prefix of the full name. Otherwise the name's own folder is
    // used, so storedFrom never reaches past the name.
    if (baseName.empty() || !name.starts_with(baseName) || name.size() == baseName.size()) baseName = folder;
    *storedFrom = baseName.size();
    folder = baseName;
  }
  // The folders are made by the gate's walk, each part judged before the next is made; the
  // folder this run made for the output before (members of one folder follow each other) is there.
  RunState* const state = CurrentRunState();
  // A folder equal to the one this run made last is not made again. An empty folder or a lone "/"
  // is never made.
  const bool made = state != nullptr && folder == state->madeFolder;
  torq::TakeGateRefusalReason();
  if (const int error = folder.size() > 1 && !made ? torq::GateMakeFolders(folder) : 0; error != 0) {
    MsgPutSystemError(error);
    if (!ShowGateRefusal(name)) MsgPutF("*ERROR* %s\n", ShownName(name).c_str());
    // The low 24 bits of the system error go under the 0x0F000000 tag, which ReportedWhereBuilt
    // recognises so callers do not report it again.
    return static_cast<std::int32_t>(0x0F000000u | static_cast<std::uint32_t>(error & 0xFFFFFF));
  }
  if (state != nullptr) state->madeFolder = folder;
  return 0;
}

std::int32_t SameFileCheck(std::string_view first, int firstStream, std::string_view second, int secondStream) {
  // Two standard streams are not compared at all.
  if (first.empty() && second.empty()) return 0;
  const std::string a(first), b(second);
  struct stat infoA {}, infoB {};
  // Equal device and inode catch links and different spellings of an existing file. When either
  // stat fails, this test is passed over.
  if (StatOf(firstStream, a, &infoA) && StatOf(secondStream, b, &infoB) && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino) return kRcSameFile;
  // A stream has no path to compare, so for it the stat test is the only one.
  if (a.empty() || b.empty()) return 0;
  char fullA[kTorqMaxPath], fullB[kTorqMaxPath];
  const std::uint32_t na = F_GetFullPathName(a.c_str(), sizeof fullA, fullA, nullptr);
  const std::uint32_t nb = F_GetFullPathName(b.c_str(), sizeof fullB, fullB, nullptr);
  // The full paths must fit their buffers and match in length and bytes. This also catches an
  // output not yet created that names the input.
  if (na > 0 && na < sizeof fullA && na == nb && std::string_view(fullA, na) == std::string_view(fullB, nb)) {
    return kRcSameFile;
  }
  return 0;
}
