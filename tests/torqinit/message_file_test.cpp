/*
 * Checks the message catalogue that torqinit writes and that the loader reads back. Each language
 * block has an 8-byte header: a little-endian 16-bit block length that includes the header, a
 * 16-bit entry count, a three-letter tag and a language byte. Entries follow, each a length byte,
 * four hex digits, a colon, the text and a NUL, and the last entry ends in a second NUL. The
 * fixture's WriteBoth writes the German block, then the English one, into msg_, and the defaults
 * record into def_. Tests then read the bytes, load them with LoadMessageTab or LoadEnvironment,
 * and look texts up with FindMsgText.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data_files.h"
#include "support/crc.h"
#include "support/heap.h"
#include "support/last_error.h"
#include "support/message_catalog.h"
#include "support/message_catalog_format.h"
#include "support/message_output.h"
#include "support/message_table.h"

using torqtest::DataFiles;
using torqtest::ReadBytes;
using torqtest::WriteBytes;

namespace {

// Only the byte length of the German texts is wanted and the count is dropped; the block takes
// this plus its 8-byte header on disk.
std::int32_t GermanLength() {
  std::int32_t n = 0, c = 0;
  CalcLenAndCount(kMsgColumnGerman, &n, &c);
  return n;
}

// The header's length and count fields are little-endian, so b[at + 1] becomes the high byte.
std::uint16_t Word(const std::vector<unsigned char>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

}  // namespace

TEST(MessageFileWriter, BlockSizesFollowFromTheTexts) {
  std::int32_t n = 0, c = 0;
  CalcLenAndCount(kMsgColumnEnglish, &n, &c);
  EXPECT_EQ(n, 4969);
  EXPECT_EQ(c, 140);
  CalcLenAndCount(kMsgColumnGerman, &n, &c);
  // Each entry costs its text plus 7 bytes: the length byte, four digits, the colon and the NUL.
  // The starting 1 is the second NUL after the closing entry. Both columns hold 140 entries, and
  // the English ones come to 4969 bytes.
  std::int32_t sum = 1;
  for (const ErrMsgRow& row : ErrMsg) sum += static_cast<std::int32_t>(std::strlen(row.lang[0].text) + 7);
  EXPECT_EQ(n, sum);
  EXPECT_EQ(c, 140);
}

// MakeMsgBuf returns the given buffer when its length reaches the block length n, and nullptr when
// it is one byte short. Given no buffer, it allocates one from the rm heap, which the caller frees
// with rmHeapFree.
TEST(MessageFileWriter, BufferIsCheckedAgainstItsLength) {
  std::int32_t n = 0, c = 0;
  CalcLenAndCount(kMsgColumnEnglish, &n, &c);
  std::vector<char> buffer(static_cast<std::size_t>(n), 'z');
  EXPECT_EQ(MakeMsgBuf(buffer.data(), kMsgColumnEnglish, n), buffer.data());
  EXPECT_EQ(MakeMsgBuf(buffer.data(), kMsgColumnEnglish, n - 1), nullptr);
  const auto before = rmGetHeapCount();
  char* taken = MakeMsgBuf(nullptr, kMsgColumnEnglish, n);
  ASSERT_NE(taken, nullptr);
  // The allocated block matches, byte for byte, the one built in place above.
  EXPECT_EQ(std::memcmp(taken, buffer.data(), buffer.size()), 0);
  rmHeapFree(taken);
  // A null buffer with a too-short length of 100 fails. The heap count then equals the one taken
  // before, so neither call leaves an allocation behind.
  EXPECT_EQ(MakeMsgBuf(nullptr, kMsgColumnEnglish, 100), nullptr);
  EXPECT_EQ(rmGetHeapCount(), before);
}

// The writer reports each block's text length, its size with the header, and the file total.
// Worked: with German texts of de bytes, the German block is de + 8, the English 4969 + 8 = 4977,
// and the file de + 8 + 4977.
TEST_F(DataFiles, CatalogueLayout) {
  const std::string out = WriteBoth();
  const std::int32_t de = GermanLength();
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "DEU (0x07) Len= %d  (+ Header= %d) Count=140\n"
                "ENG (0x09) Len= 4969  (+ Header= 4977) Count=140\n"
                "%s: %d *OK*\n",
                de, de + 8, msg_.c_str(), de + 8 + 4977);
  EXPECT_EQ(out.substr(0, std::strlen(expected)), expected);

  const auto b = ReadBytes(msg_);
  ASSERT_EQ(b.size(), static_cast<std::size_t>(de + 8 + 4977));
  // The German header sits at offset 0: its size, the count 140, the tag DEU and the language byte
  // 0x07.
  EXPECT_EQ(Word(b, 0), de + 8);
  EXPECT_EQ(Word(b, 2), 140);
  EXPECT_EQ(std::string(b.begin() + 4, b.begin() + 7), "DEU");
  EXPECT_EQ(b[7], 0x07);
  const std::size_t en = static_cast<std::size_t>(de) + 8;  // the English block begins there
  // The English header repeats that layout at offset en, with size 4977 and language byte 0x09.
  EXPECT_EQ(Word(b, en), 4977);
  EXPECT_EQ(Word(b, en + 2), 140);
  EXPECT_EQ(std::string(b.begin() + en + 4, b.begin() + en + 7), "ENG");
  EXPECT_EQ(b[en + 7], 0x09);
  // Bytes 8 to 17 are the first entry: its length byte at 8, then the number 0000 and a text
  // beginning TORQ. Both blocks begin this way.
  EXPECT_EQ(std::string(b.begin() + 9, b.begin() + 18), "0000:TORQ");
  EXPECT_EQ(std::string(b.begin() + en + 9, b.begin() + en + 18), "0000:TORQ");

  // Message 45: L, the digits 002d, a colon and the text.
  const std::string entry45 = std::string("\x23") + "002d:Message table cannot be loaded" + '\0';
  // The length byte 0x23 = 35 covers the 4 digits, the colon and the 30 text characters, so it
  // counts neither itself nor the NUL.
  EXPECT_NE(std::search(b.begin() + en, b.end(), entry45.begin(), entry45.end()), b.end());
  // The closing entry is the only one ending in two NULs.
  const std::string closing = "ffff:Function not available, doesn't exist, or illegal";
  EXPECT_EQ(std::string(b.end() - 2 - closing.size(), b.end() - 2), closing);
  EXPECT_EQ(b[b.size() - 1], 0);
  EXPECT_EQ(b[b.size() - 2], 0);
  // The byte before the closing entry's digits is its length, 5 plus the text, which is
  // closing.size().
  EXPECT_EQ(b[b.size() - 3 - closing.size()], closing.size());
  // The German block ends in the same double NUL, just before the English header.
  EXPECT_EQ(b[en - 1], 0);
  EXPECT_EQ(b[en - 2], 0);
}

// The English block is pinned whole: its CRC-32 was computed from the published rows, so any
// changed byte of any English text, number or length shows here.
TEST_F(DataFiles, EnglishBlockIsPinned) {
  WriteBoth();
  const auto b = ReadBytes(msg_);
  ASSERT_EQ(b.size(), static_cast<std::size_t>(GermanLength() + 8 + 4977));
  // The English block is taken from the end of the file, because its size is constant while the
  // German one follows from the German texts.
  const unsigned char* english = b.data() + b.size() - 4977;
  EXPECT_EQ(calc_crc32(english, 4977), 0xA1C08D5Cu);
  // The German block is our own wording; its seal only shows that a change was meant.
  EXPECT_EQ(calc_crc32(b.data(), static_cast<std::int32_t>(b.size() - 4977)), 0x2F7585B6u);
  // The defaults file is 3068 bytes, and its CRC covers all but the last four.
  const auto d = ReadBytes(def_);
  ASSERT_EQ(d.size(), 3068u);
  EXPECT_EQ(calc_crc32(d.data(), 3064), 0xA3361843u);  // the factory record's seal
}

// A second WriteBoth over existing files yields identical bytes, so nothing that varies between
// runs enters either file.
TEST_F(DataFiles, WritingTwiceGivesTheSameFiles) {
  WriteBoth();
  const auto msg = ReadBytes(msg_), def = ReadBytes(def_);
  WriteBoth();
  EXPECT_EQ(ReadBytes(msg_), msg);
  EXPECT_EQ(ReadBytes(def_), def);
}

// 0x0409 selects the English block. LoadEnvironment is given a path in dir_ and finds both data
// files in that folder. Every English row with a number is then found; nr -1 marks a row absent
// from the column.
TEST_F(DataFiles, LoadEnvironmentAcceptsWhatTorqinitWrote) {
  WriteBoth();
  gLaguageId = 0x0409;
  ASSERT_EQ(LoadEnvironment((dir_ + "/torq4").c_str()), 0);
  EXPECT_EQ(GetLastTorqError(), 0);
  ASSERT_NE(gDefstr, nullptr);
  EXPECT_EQ(AnzMsg, 140);
  for (const ErrMsgRow& row : ErrMsg) {
    const MsgText& m = row.lang[kMsgColumnEnglish];
    if (m.nr == -1) continue;
    EXPECT_STREQ(FindMsgText(m.nr), m.text) << m.nr;
  }
  EXPECT_STREQ(FindMsgText(45), "Message table cannot be loaded");
  // Numbers absent from the catalogue, including the closing 0xFFFF and -1, give ***unknown***;
  // 2000 is present although 1999 is not.
  EXPECT_STREQ(FindMsgText(69), "***unknown***");
  EXPECT_STREQ(FindMsgText(0xFFFF), "***unknown***");
  EXPECT_STREQ(FindMsgText(1999), "***unknown***");
  EXPECT_STREQ(FindMsgText(2000), "attributes=%s");
  EXPECT_STREQ(FindMsgText(-1), "***unknown***");
}

TEST_F(DataFiles, EveryGermanEntryIsFoundByNumber) {
  WriteBoth();
  // The language word is global, so it is saved here and restored at the end.
  const std::uint16_t saved = gLaguageId;
  gLaguageId = 0x0407;
  ASSERT_EQ(LoadMessageTab(msg_.c_str()), 0);
  for (const ErrMsgRow& row : ErrMsg) {
    const MsgText& m = row.lang[kMsgColumnGerman];
    if (m.nr == -1) continue;
    EXPECT_STREQ(FindMsgText(m.nr), m.text) << m.nr;
  }
  EXPECT_STREQ(FindMsgText(47), "Default-Daten nicht erkannt");
  gLaguageId = 0x0C07;  // every German variant reads the German block
  ASSERT_EQ(LoadMessageTab(msg_.c_str()), 0);
  EXPECT_STREQ(FindMsgText(0), "TORQ erfolgreich beendet");
  // Just as 0x0C07 reads German, 0x0809 differs from 0x0409 only in the high byte and reads the
  // English block.
  gLaguageId = 0x0809;
  ASSERT_EQ(LoadMessageTab(msg_.c_str()), 0);
  EXPECT_STREQ(FindMsgText(0), "TORQ completetd successfully");
  gLaguageId = saved;
}

TEST_F(DataFiles, MessageLinesWithTheCatalogue) {
  WriteBoth();
  gLaguageId = 0x0409;
  ASSERT_EQ(LoadMessageTab(msg_.c_str()), 0);
  // The clock gives 2026-01-02 03:04:05, since tm_year counts from 1900 and tm_mon from 0. The
  // thread source gives 0x00FF0042.
  MsgSetPrefixSources([](std::tm* t) { *t = {}; t->tm_year = 126; t->tm_mon = 0; t->tm_mday = 2;
                                       t->tm_hour = 3; t->tm_min = 4; t->tm_sec = 5; },
                      [] { return std::uint32_t{0x00FF0042}; });
  // Each prefix ends in eight hex digits: the low 16 bits of the thread id (0042), then the
  // running number, which starts here at 1 and rises by one per line.
  gMsgLfdNr = 1;
  testing::internal::CaptureStderr();
  // MsgPutError tags its line *ERROR* for 2 and *WARN* for 1, and puts the number, right-aligned
  // in three places, before the text. MsgPut writes the text alone, filling its conversions from
  // the arguments.
  MsgPutError(2, 45);
  MsgPutError(1, 105);
  MsgPut(105);
  MsgPut(369, 7);
  MsgPut(81, "abc", "def");
  // MsgList writes without the prefix and does not advance the running number.
  MsgList(1124, "75.00");
  const std::string out = testing::internal::GetCapturedStderr();
  MsgSetPrefixSources(nullptr, nullptr);
  EXPECT_EQ(out,
            "2026-01-02 03:04:05 00420001 *ERROR*  45: Message table cannot be loaded\n"
            "2026-01-02 03:04:05 00420002 *WARN*  105: No delimiter at end of file\n"
            "2026-01-02 03:04:05 00420003 No delimiter at end of file\n"
            "2026-01-02 03:04:05 00420004 Member number: 0007\n"
            "2026-01-02 03:04:05 00420005 Unknown argument or qualifier: abcdef\n"
            "Compression efficiency: 75.00%\n");
}

// Damage of every kind gives 45 (or -1 when there is no file) and leaves nothing loaded.
class CatalogueCorruption : public DataFiles {
 protected:
  // Every test starts from a freshly written valid file. de_ is the offset of the English header,
  // and 0x0409 makes the English block the one loaded.
  void SetUp() override {
    DataFiles::SetUp();
    WriteBoth();
    good_ = ReadBytes(msg_);
    de_ = static_cast<std::size_t>(GermanLength()) + 8;
    gLaguageId = 0x0409;
  }
  // Overwrites the catalogue with the given bytes and returns LoadMessageTab's code for them.
  int Load(const std::vector<unsigned char>& bytes) {
    WriteBytes(msg_, bytes.data(), bytes.size());
    return LoadMessageTab(msg_.c_str());
  }
  // The offset of the English entry of a number.
  std::size_t EnglishEntry(const char* digits) {
    // The digits plus colon are searched from the English header on. The entry's length byte is
    // the byte before the digits, hence the - 1; for "002d" it is the byte holding 0x23.
    const std::string key = std::string(digits) + ":";
    auto it = std::search(good_.begin() + de_, good_.end(), key.begin(), key.end());
    return static_cast<std::size_t>(it - good_.begin()) - 1;
  }
  std::vector<unsigned char> good_;
  std::size_t de_ = 0;
};

TEST_F(CatalogueCorruption, EveryTruncation) {
  ASSERT_EQ(Load(good_), 0);
  // Every strict prefix, from the empty file up to the file less its last NUL, must be refused
  // with 45. It must also leave no table loaded and record the file's path as the error hint.
  for (std::size_t n = 0; n < good_.size(); ++n) {
    std::vector<unsigned char> cut(good_.begin(), good_.begin() + n);
    ASSERT_EQ(Load(cut), 45) << n;
    ASSERT_EQ(ErrorMap, nullptr);
    ASSERT_EQ(gTorqMsgText, nullptr);
    ASSERT_EQ(GetLastTorqError(), 45);
    ASSERT_STREQ(GetLastTorqErrorHint(), msg_.c_str());
  }
}

TEST_F(CatalogueCorruption, EveryFlippedByteIsRefusedOrHarmless) {
  // Each byte in turn is inverted with XOR 0xFF. The load may refuse it with 45 or accept it, but
  // must return nothing else.
  for (std::size_t i = 0; i < good_.size(); ++i) {
    auto bad = good_;
    bad[i] ^= 0xFF;
    const int rc = Load(bad);
    ASSERT_TRUE(rc == 0 || rc == 45) << i << " gave " << rc;
    if (rc == 0) {
      // Only a text byte can change harmlessly; the lookups stay inside the loaded block.
      for (const ErrMsgRow& row : ErrMsg) ASSERT_NE(FindMsgText(row.lang[1].nr), nullptr);
    }
  }
}

TEST_F(CatalogueCorruption, StructuralDamage) {
  // Offsets into the good file: en is the English header, and e45, e81 and e2 are the length bytes
  // of entries 45, 81 and 2.
  const std::size_t en = de_;
  const std::size_t e45 = EnglishEntry("002d");
  const std::size_t e81 = EnglishEntry("0051");
  const std::size_t e2 = EnglishEntry("0002");
  // Two NULs follow the closing entry, so its length byte lies the text's length plus 3 before the
  // end.
  const std::size_t last = good_.size() - 2 - std::strlen("ffff:Function not available, doesn't exist, or illegal") - 1;
  struct Case {
    const char* what;
    std::function<void(std::vector<unsigned char>&)> damage;
  };
  auto setWord = [](std::vector<unsigned char>& b, std::size_t at, unsigned v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
  };
  // Within an entry, +1 to +4 are the digits, +5 the colon and +6 the first text byte. en + 8 is
  // the first English entry, whose text begins TORQ.
  const std::vector<Case> cases = {
      {"first length + 1", [&](auto& b) { setWord(b, 0, Word(good_, 0) + 1); }},
      {"first length - 1", [&](auto& b) { setWord(b, 0, Word(good_, 0) - 1); }},
      {"first length 0", [&](auto& b) { setWord(b, 0, 0); }},
      {"first length 7", [&](auto& b) { setWord(b, 0, 7); }},
      {"first length 0xffff", [&](auto& b) { setWord(b, 0, 0xFFFF); }},
      {"second length + 1", [&](auto& b) { setWord(b, en, Word(good_, en) + 1); }},
      {"second length - 1", [&](auto& b) { setWord(b, en, Word(good_, en) - 1); }},
      {"count 0", [&](auto& b) { setWord(b, en + 2, 0); }},
      {"count 0 in the other block", [&](auto& b) { setWord(b, 2, 0); }},
      {"count + 1", [&](auto& b) { setWord(b, en + 2, 141); }},
      {"count - 1", [&](auto& b) { setWord(b, en + 2, 139); }},
      {"count 0xffff", [&](auto& b) { setWord(b, en + 2, 0xFFFF); }},
      {"bad magic", [&](auto& b) { b[en + 8 + 6] = 'X'; }},
      {"first number not 0000", [&](auto& b) { b[en + 8 + 4] = '1'; }},
      {"entry length + 1", [&](auto& b) { b[e45] += 1; }},
      {"entry length - 1", [&](auto& b) { b[e45] -= 1; }},
      {"entry length negative", [&](auto& b) { b[e45] = 0x80; }},
      {"entry length 4", [&](auto& b) { b[e45] = 4; }},
      {"digit not hex", [&](auto& b) { b[e45 + 3] = 'g'; }},
      {"colon missing", [&](auto& b) { b[e45 + 5] = ';'; }},
      {"NUL inside a text", [&](auto& b) { b[e45 + 8] = 0; }},
      {"closing number not ffff", [&](auto& b) { b[last + 1] = 'e'; }},
      {"early closing number", [&](auto& b) { std::memcpy(&b[e45 + 1], "ffff", 4); }},
      {"closing NUL missing", [&](auto& b) { b[b.size() - 1] = 'x'; }},
      {"trailing byte", [&](auto& b) { b.push_back(0); }},
      {"byte before the file", [&](auto& b) { b.insert(b.begin(), 0); }},
      {"only one block", [&](auto& b) { b.resize(en); }},
      {"a conversion changed", [&](auto& b) { b[e81 + 6 + std::strlen("Unknown argument or qualifier: %")] = 'd'; }},
      {"%n smuggled in", [&](auto& b) { b[e81 + 6 + std::strlen("Unknown argument or qualifier: %")] = 'n'; }},
      {"a conversion added", [&](auto& b) { b[e2 + 6] = '%'; b[e2 + 7] = 's'; }},
      {"a conversion dropped", [&](auto& b) { b[e81 + 6 + std::strlen("Unknown argument or qualifier: ")] = 'x'; }},
      {"a dangling percent", [&](auto& b) { b[e2 + 6 + std::strlen("End of Fil")] = '%'; }},
      {"german block damaged", [&](auto& b) { b[8] = 0x80; }},
      {"last block one entry too short for TORQ", [&](auto& b) {
         // Header and one entry "0000:" with an empty text, ending the file: the check of the
         // first entry must stay inside it.
         const unsigned char tail[] = {16, 0, 1, 0, 'E', 'N', 'G', 9, 5, '0', '0', '0', '0', ':', 0, 0};
         // The tail is a whole 16-byte block: the 8 header bytes, then an entry of length byte 5,
         // "0000:", an empty text and the two final NULs.
         b.resize(en);
         b.insert(b.end(), std::begin(tail), std::end(tail));
       }},
      {"empty file", [&](auto& b) { b.clear(); }},
      {"oversized file", [&](auto& b) { b.resize(2 * 65535 + 1, 0); }},
  };
  // Each damage is applied to a fresh copy. Every one must give 45, leave ErrorMap empty and make
  // lookups return the no-table text.
  for (const Case& c : cases) {
    auto bad = good_;
    c.damage(bad);
    EXPECT_EQ(Load(bad), 45) << c.what;
    EXPECT_EQ(ErrorMap, nullptr) << c.what;
    EXPECT_STREQ(FindMsgText(45), "*ERROR* No MsgTab loaded***") << c.what;
  }
  // The good file still loads afterwards, while a path that names no file gives -1 rather than 45.
  EXPECT_EQ(Load(good_), 0);
  std::remove(msg_.c_str());
  EXPECT_EQ(LoadMessageTab(msg_.c_str()), -1);
  EXPECT_EQ(LoadMessageTab(dir_.c_str()), -1);  // a directory cannot be opened as a file
}

TEST_F(CatalogueCorruption, NoMemoryGivesMinusOne) {
  // With an allocation failure injected at n = 1, 2 and 3, the load gives -1, not 45, and leaves
  // both tables null. Once injection is turned off with 0, the same file loads.
  for (std::uint32_t n = 1; n <= 3; ++n) {
    rmHeapInjectFailure(n);
    EXPECT_EQ(LoadMessageTab(msg_.c_str()), -1) << n;
    rmHeapInjectFailure(0);
    EXPECT_EQ(ErrorMap, nullptr);
    EXPECT_EQ(gTorqMsgText, nullptr);
  }
  EXPECT_EQ(LoadMessageTab(msg_.c_str()), 0);
}

// The first load settles the language as soon as the file is open, even when its contents are
// then refused.
TEST_F(DataFiles, FirstLoadSettlesTheLanguageOnceTheFileIsOpen) {
  struct SavedVariable {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<SavedVariable> saved;
  // The three locale variables are saved and cleared so that only LC_ALL, set to German, decides
  // the language; all three are put back at the end.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    saved.push_back({name, value ? value : "", value != nullptr});
    ::unsetenv(name);
  }
  ::setenv("LC_ALL", "de_DE.UTF-8", 1);
  const std::uint16_t before = gLaguageId;

  // A language of 0 is unsettled. A missing file gives -1 and leaves it so, while a 3-byte file
  // that opens but is refused with 45 settles it to 0x0407.
  gLaguageId = 0;
  EXPECT_EQ(LoadMessageTab((dir_ + "/missing.dat").c_str()), -1);
  EXPECT_EQ(gLaguageId, 0);  // nothing was opened
  const unsigned char junk[3] = {1, 2, 3};
  WriteBytes(msg_, junk, sizeof junk);
  EXPECT_EQ(LoadMessageTab(msg_.c_str()), 45);
  EXPECT_EQ(gLaguageId, 0x0407);

  gLaguageId = before;
  for (const SavedVariable& v : saved) {
    if (v.set)
      ::setenv(v.name, v.value.c_str(), 1);
    else
      ::unsetenv(v.name);
  }
}
