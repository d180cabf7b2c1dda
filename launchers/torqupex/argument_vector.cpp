/*
 * Builds a null-terminated, heap-owned argument vector for a child process, either from a
 * comma-separated parameter string or from an argument file read line by line. Each entry is a
 * private copy made by StrDupArg, which Clear and the destructor free. The array keeps one slot
 * beyond capacity_ for the terminating null, which AddOwned rewrites after each entry. GetCmdLine
 * joins the entries after the first into one cached line, which Clear and AddParString drop.
 */
#include "launchers/torqupex/argument_vector.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "support/heap.h"
#include "support/files/name_gate.h"

namespace {

// The number of entries added each time the array is full.
constexpr std::int32_t kGrowth = 32;

// Trimmed at line ends: blanks and control characters, never the bytes of UTF-8 names.
bool IsTrimmed(unsigned char c) { return c <= 0x20; }

}  // namespace

TArgv::TArgv(std::int32_t initialCapacity) {
  if (initialCapacity > 0) {
    items_ = static_cast<char**>(rmHeapAlloc(static_cast<std::uint32_t>(initialCapacity) * sizeof(char*)));
    // One entry stays reserved for the terminating null: 8 entries give room for 7 arguments, and
    // the zero-filled block starts out terminated.
    if (items_) capacity_ = initialCapacity - 1;
  }
}

TArgv::~TArgv() {
  Clear();
  rmHeapFree0(&items_);
}

void TArgv::Clear() {
  while (count_ > 0) {
    --count_;
    rmHeapFree0(&items_[count_]);
  }
  rmHeapFree0(&line_);
}

int TArgv::ReallocArgv() {
  // Example: capacity 7 (8 entries) grows to 40 entries, capacity 39; count_+1 pointers are
  // copied, so the null terminator moves with them.
  const std::int32_t entries = capacity_ + 1 + kGrowth;
  auto* grown = static_cast<char**>(rmHeapAlloc(static_cast<std::uint32_t>(entries) * sizeof(char*)));
  if (!grown) return 0;
  if (items_) std::memcpy(grown, items_, static_cast<std::size_t>(count_ + 1) * sizeof(char*));
  rmHeapFree0(&items_);
  items_ = grown;
  capacity_ = entries - 1;
  return 1;
}

char* TArgv::StrDupArg(const char* text) { return StrDupArg(text, std::strlen(text)); }

char* TArgv::StrDupArg(const char* text, std::size_t length) {
  // Keeps length+1 within the 32-bit size the heap takes.
  if (length >= 0xFFFFFFFFu) return nullptr;
  auto* copy = static_cast<char*>(rmHeapAlloc(static_cast<std::uint32_t>(length + 1)));
  if (copy) std::memcpy(copy, text, length);  // the heap's zero fill terminates it
  return copy;
}

int TArgv::AddOwned(char* copy) {
  if (!copy) return 0;
  // On failure the copy is freed here, so the caller never owns it after the call.
  if (count_ >= capacity_ && !ReallocArgv()) {
    rmHeapFree(copy);
    return 0;
  }
  items_[count_++] = copy;
  items_[count_] = nullptr;
  return 1;
}

// A null text adds nothing and counts as success.
int TArgv::Add(const char* text) { return text ? AddOwned(StrDupArg(text)) : 1; }

int TArgv::Add(const char* text, std::size_t length) { return text ? AddOwned(StrDupArg(text, length)) : 1; }

int TArgv::Add(std::int32_t count, const char* const* texts) {
  for (std::int32_t i = 0; i < count; ++i)
    if (!Add(texts[i])) return 0;
  return 1;
}

// The parity of the leading '(' run: "(a" is odd and opens a bracketed value, while "((a" is even
// and stands for a literal bracket.
int TArgv::OddQuotes(const char* text) {
  std::size_t n = 0;
  while (text && text[n] == '(') ++n;
  return n % 2;
}

int TArgv::AddParString(const char* parameters, std::size_t length, const char* program) {
  rmHeapFree0(&line_);
  // Entry 0 is the program name, as an argv expects.
  if (!Add(program ? program : "torq4")) return 0;
  if (!parameters) return 1;
  // Stops at the first NUL within length, so a shorter string is never read past its end.
  const std::size_t size = strnlen(parameters, length);
  std::string item;
  std::size_t i = 0;
  for (;;) {
    // One item: up to a ',' that is not inside a bracketed value.
    while (i < size && parameters[i] != ',') {
      const char c = parameters[i++];
      item += c;
      // Example: in "torqin=(a,b),x" the '=' is followed by one '(', so "(a,b)" stays in the item,
      // and the items are "torqin=(a,b)" and "x".
      if (c != '=' || !OddQuotes(std::string(parameters + i, size - i).c_str())) continue;
      // A bracketed value: its commas belong to the item, "((" and "))" stand for one bracket
      // each, and the first single ')' ends it. Every character is kept as it stands.
      item += parameters[i++];
      while (i < size) {
        const char b = parameters[i];
        if ((b == '(' || b == ')') && i + 1 < size && parameters[i + 1] == b) {
          item.append(2, b);
          i += 2;
          continue;
        }
        item += b;
        ++i;
        if (b == ')') break;
      }
    }
    if (!Add(item.c_str(), item.size())) return 0;
    item.clear();
    if (i >= size) break;
    ++i;  // the ','; a string that ends with one ends with an empty item
  }
  return 1;
}

const char* TArgv::GetCmdLine() {
  // Cached until Clear or AddParString drops it; when the copy fails, "" is returned and the join
  // is tried again on the next call.
  if (line_) return line_;
  std::string joined;
  for (std::int32_t i = 1; i < count_; ++i) {
    joined += items_[i];
    joined += ' ';
  }
  while (!joined.empty() && IsTrimmed(static_cast<unsigned char>(joined.back()))) joined.pop_back();
  line_ = StrDupArg(joined.c_str(), joined.size());
  return line_ ? line_ : "";
}

char* TArgv::GetLine(char* position, char** end) {
  for (;;) {
    // 0x1A is itself a control byte, so it is excluded here; it must stop the scan as the end
    // marker instead of being skipped.
    while (*position != 0x1A && IsTrimmed(static_cast<unsigned char>(*position))) {
      if (*position == '\0') return nullptr;
      ++position;
    }
    if (*position == 0x1A) return nullptr;
    char* lineEnd = std::strchr(position, '\n');
    if (!lineEnd) lineEnd = position + std::strlen(position);
    // A line beginning with ';' is a comment and is skipped whole.
    if (*position == ';') {
      position = *lineEnd ? lineEnd + 1 : lineEnd;
      continue;
    }
    char* last = lineEnd;
    // Taken before the NUL below may overwrite the '\n'.
    const bool more = *lineEnd != '\0';
    while (last > position && IsTrimmed(static_cast<unsigned char>(last[-1]))) --last;
    *last = '\0';
    if (last - position > 1) {
      *end = more ? lineEnd : last;
      return position;
    }
    position = more ? lineEnd + 1 : lineEnd;  // a single character is no argument
  }
}

int TArgv::Assign(const char* path) {
  // The previous contents go first; a failure below leaves whatever was added so far.
  Clear();
  if (!path) return 0;
  // A file of arguments is a name like any other the gate judges.
  const int fd = torq::GateOpen(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  std::FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd);
    return 0;
  }
  std::string text;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return 0;
  // The final newline ends the last line and 0x1A stops GetLine, so each line returned has a
  // newline after it and end+1 stays inside the text.
  text += "\n\x1a";
  // The file's name becomes entry 0.
  if (!Add(path)) return 0;
  char* position = text.data();
  char* end = nullptr;
  while (char* line = GetLine(position, &end)) {
    if (!Add(line)) return 0;
    position = end + 1;
    if (position > text.data() + text.size()) break;
  }
  return 1;
}
