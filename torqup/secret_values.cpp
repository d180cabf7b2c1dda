#include "torqup/secret_values.h"

#include "support/build_stamp.h"

#include <cctype>

#include "torqup/keyword_tables.h"

TORQ_BUILD_STAMP("TorqSecrets")

namespace {

bool WordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The word that an "=" at `equals` ends, blanks between them skipped; the word begins the text
// or follows a byte that is no part of a word, so that a keyword also counts in the middle of
// an item whose items were joined with blanks ("compress torqin=a cryptkey=K").
std::string_view KeywordBefore(std::string_view text, std::size_t equals) {
  std::size_t end = equals;
  while (end > 0 && text[end - 1] == ' ') --end;
  std::size_t begin = end;
  while (begin > 0 && WordByte(text[begin - 1])) --begin;
  return text.substr(begin, end - begin);
}

// The handler code of the keyword, when it is one that carries a password or key; else 0.
int SecretCode(std::string_view keyword) {
  if (keyword.empty() || keyword.size() > 32) return 0;
  std::string lower(keyword);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const KeywordTable* table = KeywordTableOf(lower[0]);
  const KeywordRow* row = table ? FindKeywordRow(*table, lower) : nullptr;
  if (!row) return 0;
  switch (row->code) {
    case 141: case 142: case 143: case 147: return row->code;
    default: return 0;
  }
}

// Whether the ")" at `at` ends a bracketed value: it is followed by the end of the text, a
// separator or another ")".
bool ClosesValue(std::string_view text, std::size_t at) {
  return at + 1 == text.size() || text[at + 1] == ',' || text[at + 1] == ')' || text[at + 1] == ' ';
}

// Where a value starting at `at` ends. Brackets are followed for every code: a value the
// parser cuts at a "," inside them leaves the rest of the secret to look like another item.
// Quotes hold commas only in the values of code 141, as the parser reads them. An item that
// stands in a bracketed value of another keyword (`depth` brackets open) ends at the ")" that
// closes that value, which stays shown.
std::size_t ValueEnd(std::string_view text, std::size_t at, int code, int depth) {
  int level = 0;
  char quote = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (code == 141 && (c == '"' || c == '\'')) {
      quote = c;
    } else if (c == '(') {
      ++level;
    } else if (c == ')') {
      if (level > 0) {
        --level;
      } else if (depth > 0 && ClosesValue(text, at)) {
        break;
      }
    } else if (c == ',' && level == 0) {
      break;
    }
  }
  return at;
}

// Whether the word starting at `at` stands where an item starts: at the start of the text,
// after a ",", a blank or a "(", one sign ("-" or "+") before it allowed.
bool StartsItem(std::string_view text, std::size_t at) {
  if (at > 0 && (text[at - 1] == '-' || text[at - 1] == '+')) --at;
  return at == 0 || text[at - 1] == ',' || text[at - 1] == ' ' || text[at - 1] == '(';
}

// Where the secret of a keyword given without a value begins, when it has one: the keyword
// ends at `after` (blanks skipped to `next`), and the value the user meant follows as an item
// of its own ("password,S3CRET", from `password S3CRET` on a command line) or, in an item whose
// items were joined with blanks, as the next word. npos when nothing follows.
std::size_t LooseValueStart(std::string_view text, std::size_t after, std::size_t next) {
  if (next >= text.size()) return std::string_view::npos;
  if (text[next] == ',') return next + 1 < text.size() ? next + 1 : std::string_view::npos;
  if (next > after && text[next] != ')' && text[next] != '=') return next;
  return std::string_view::npos;
}

}  // namespace

std::vector<bool> SecretBytes(std::string_view text, SecretReach reach) {
  std::vector<bool> secret(text.size(), false);
  // Brackets open around the current place: a bracketed value ("=(") and those inside it.
  int depth = 0;
  const auto mark = [&](std::size_t from, int code) {
    const std::size_t end = reach == SecretReach::kLine ? text.size() : ValueEnd(text, from, code, depth);
    for (std::size_t i = from; i < end; ++i) secret[i] = true;
    return end;
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '(') {
      if (depth > 0 || (at > 0 && text[at - 1] == '=')) ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (c == '=') {
      // Every "=" may end a keyword, also one inside a value just masked or a malformed one.
      const int code = SecretCode(KeywordBefore(text, at));
      if (code == 0) continue;
      const std::size_t end = mark(at + 1, code);
      // An empty value: the item after it may be the secret, typed apart ("password= S3CRET").
      if (end == at + 1 && end < text.size() && text[end] == ',' && end + 1 < text.size()) mark(end + 1, code);
    } else if (WordByte(c) && (at == 0 || !WordByte(text[at - 1])) && StartsItem(text, at)) {
      // A keyword of its own, without "=": what follows it is taken for its value.
      std::size_t after = at;
      while (after < text.size() && WordByte(text[after])) ++after;
      const int code = SecretCode(text.substr(at, after - at));
      if (code == 0) continue;
      std::size_t next = after;
      while (next < text.size() && text[next] == ' ') ++next;
      if (const std::size_t from = LooseValueStart(text, after, next); from != std::string_view::npos) mark(from, code);
    }
  }
  return secret;
}

std::string MaskSecrets(std::string_view text, const std::vector<bool>& secret, std::size_t from, std::size_t to) {
  if (to > text.size()) to = text.size();
  if (to > secret.size()) to = secret.size();
  std::string shown;
  for (std::size_t i = from; i < to; ++i) {
    if (!secret[i]) {
      shown.push_back(text[i]);
    } else if (i == from || !secret[i - 1]) {
      shown.push_back('*');
    }
  }
  return shown;
}

std::string MaskSecrets(std::string_view text, SecretReach reach) {
  return MaskSecrets(text, SecretBytes(text, reach));
}
