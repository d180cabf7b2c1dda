// Members written through the record interface and read back equal: over the methods, both
// character codes, both block forms, fixed and variable blocks, the container record formats,
// buffer sizes, record lengths up to the limits, record counts around a full matrix, and
// positioning to each member.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <span>

#include "support/heap.h"
#include "trq_roundtrip.h"
#include "scratch_path.h"

using namespace trqtest;

namespace {

// Removes every scratch file it handed out when the scope ends, also after a failed ASSERT returns
// early. Add returns a reference into paths, which holds only until the next Add may reallocate
// the vector, so each path is used before the next Add.
struct Cleanup {
  std::vector<std::string> paths;
  ~Cleanup() {
    for (const std::string& p : paths) std::remove(p.c_str());
  }
  const std::string& Add(const std::string& stem) { return paths.emplace_back(ScratchPath(stem)); }
};

// n records of lengths up to `longest`, text-like with runs, from a seed.
std::vector<Bytes> Records(unsigned seed, std::size_t n, std::size_t longest) {
  // Lengths are mostly below 120, with one record in 16 drawn from 0 to longest inclusive. About
  // two bytes in three are letters cycling with position and record index, which gives the runs;
  // the rest are random. A seed always yields the same records, so a failing case can be rerun as
  // it was.
  std::mt19937 rng(seed);
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t length = rng() % 120;
    if (rng() % 16 == 0) length = rng() % (longest + 1);
    Bytes r(length);
    for (std::size_t j = 0; j < length; ++j)
      r[j] = rng() % 3 ? static_cast<std::uint8_t>('A' + (j * 7 + i) % 26)
                       : static_cast<std::uint8_t>(rng());
    out.push_back(std::move(r));
  }
  return out;
}

// A text-format member of record length 0 with a 3-byte system header and a 4-byte user header;
// moreHeaders keeps its default true, so every member built here goes through trqpsh and trqpuh.
Member MakeMember(const std::string& name, std::vector<Bytes> records) {
  Member m;
  m.name = name;
  m.recordFormat = 3;
  m.recordLength = 0;
  m.systemHeader = {3, 0x0A, 0x00};
  m.userHeader = {'u', 's', 'e', 'r'};
  m.records = std::move(records);
  return m;
}

// Compares names, both headers and every record in order, but not the file header's format fields.
// The ASSERT on record counts stops before indexing past the shorter list.
void ExpectSame(const std::vector<Member>& written, const ReadBack& back, const std::string& what) {
  ASSERT_EQ(back.result.rc, 0) << what << ": " << back.result.step;
  ASSERT_EQ(back.members.size(), written.size()) << what;
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(back.members[i].name, written[i].name) << what;
    EXPECT_EQ(back.members[i].systemHeader, written[i].systemHeader) << what;
    EXPECT_EQ(back.members[i].userHeader, written[i].userHeader) << what;
    ASSERT_EQ(back.members[i].records.size(), written[i].records.size()) << what << " member " << i;
    for (std::size_t j = 0; j < written[i].records.size(); ++j)
      ASSERT_EQ(back.members[i].records[j], written[i].records[j])
          << what << " member " << i << " record " << j;
  }
}

struct FormCase {
  const char* what;
  std::int32_t recordFormat, recordLength, fixedBlock, bufferSize;
};

// The container layouts of both block forms.
const FormCase kEightBit[] = {
    {"fix 80", 1, 80, 1, 2048},
    {"fix 512", 1, 512, 1, 32768},
    {"var_2b 32760", 0, 32760, 0, 2621440},
    {"var_2b 80 fixed", 0, 80, 1, 16384},
    {"var_2b 1000", 0, 1000, 0, 65536},
};
// Used only with method 1, while methods 0 and 2 take kEightBit; only this list has text-format
// containers.
const FormCase kSevenBit[] = {
    {"text 80", 3, 80, 0, 2048},
    {"text 4095 fixed", 3, 4095, 1, 32768},
    {"fix 80", 1, 80, 1, 114688},
    {"fix 4095", 1, 4095, 0, 6144},
};

// The middle member has no name and no records, so an empty member between two full ones is
// covered for every method, char code and layout.
TEST(TrqRoundTrip, MethodsFormsAndLayouts) {
  for (std::int32_t method = 0; method <= 2; ++method) {
    for (std::int32_t charCode = 0; charCode <= 1; ++charCode) {
      const std::span<const FormCase> forms =
          method == 1 ? std::span<const FormCase>(kSevenBit) : std::span<const FormCase>(kEightBit);
      for (const FormCase& f : forms) {
        Cleanup files;
        const std::string& path = files.Add("rt");
        Layout l{f.recordFormat, f.recordLength, method, charCode, f.bufferSize, 255,
                 f.fixedBlock};
        // The longest record is the buffer less 7 bytes, capped at 32764: buffer 2048 gives 2041,
        // buffer 2621440 gives 32764.
        const std::size_t longest = std::min(f.bufferSize - 7, 32764);
        // Distinct per case, for example method 2, code 1, length 80 gives seed 290.
        const unsigned seed = static_cast<unsigned>(method * 100 + charCode * 10 + f.recordLength);
        const std::vector<Member> members = {
            MakeMember("first", Records(seed, 700, longest)),
            MakeMember("", {}),
            MakeMember("third", Records(seed + 1, 40, longest)),
        };
        const std::string what = std::string(f.what) + " method " + std::to_string(method) +
                                 " code " + std::to_string(charCode);
        const Result r = WriteContainer(path, l, members);
        ASSERT_EQ(r.rc, 0) << what << ": " << r.step;
        ExpectSame(members, ReadContainer(path), what);
      }
    }
  }
}

TEST(TrqRoundTrip, LengthsAndCountsAtTheLimits) {
  struct LimitCase {
    std::int32_t method, bufferSize, recordFormat, recordLength;
  };
  // Each case gives edges several records of the longest allowed length among empty ones, and
  // members of 0, 1, 255 and 256 records, the last two on each side of a full 255-record matrix.
  for (const LimitCase c : {LimitCase{0, 2048, 1, 80}, LimitCase{2, 65536, 0, 32760},
                            LimitCase{0, 2621440, 0, 4000}, LimitCase{1, 2048, 3, 4095},
                            LimitCase{1, 65536, 1, 1000}}) {
    Cleanup files;
    const std::string& path = files.Add("limits");
    Layout l{c.recordFormat, c.recordLength, c.method, 1, c.bufferSize, 255, 1};
    const std::int32_t longest = std::min(c.bufferSize - 7, 32764);
    std::vector<Bytes> edges;
    // Each record repeats one letter chosen by its length: 2041 % 26 is 13, so a 2041-byte record
    // is all 'n'.
    for (std::int32_t n : {0, 1, longest, longest - 1, 0, longest - 2, longest - 3, 5, longest})
      edges.push_back(Bytes(static_cast<std::size_t>(n), static_cast<std::uint8_t>('a' + n % 26)));
    // Lengths that are no multiples of 4 fill a matrix to its last byte.
    std::vector<Bytes> fill;
    // Lengths cycle 5, 6, 7.
    for (int i = 0; i < 900; ++i) fill.push_back(Bytes(static_cast<std::size_t>(5 + i % 3), 'f'));
    std::vector<Member> members = {
        MakeMember("edges", edges),     MakeMember("none", {}),
        MakeMember("one", Records(1, 1, 10)), MakeMember("255", Records(2, 255, 10)),
        MakeMember("256", Records(3, 256, 10)), MakeMember("fill", fill),
    };
    const Result r = WriteContainer(path, l, members);
    ASSERT_EQ(r.rc, 0) << c.method << " " << c.bufferSize << ": " << r.step;
    ExpectSame(members, ReadContainer(path),
               std::to_string(c.method) + " " + std::to_string(c.bufferSize));
  }
}

// A matrix never holds more than 255 records (or the most records asked for), and a record
// that takes the whole buffer gets a matrix of its own.
TEST(TrqRoundTrip, MatrixBoundaries) {
  struct BoundaryCase {
    std::int32_t mostRecords, bufferSize;
    std::vector<std::size_t> lengths;
    std::vector<std::int32_t> matrixRecords;  // records of each matrix read back
  };
  // 256 three-byte records under cap 255 read back as matrices of 255 and 1; cap 1000 still gives
  // 255, 255, 1 for 511 empty records; cap 10 cuts 25 records into 10, 10, 5. The pair {32750, 0}
  // shares one matrix, while {32751, 0} takes two.
  const BoundaryCase cases[] = {
      {255, 32768, std::vector<std::size_t>(256, 3), {255, 1}},
      {1000, 32768, std::vector<std::size_t>(511, 0), {255, 255, 1}},
      {10, 32768, std::vector<std::size_t>(25, 9), {10, 10, 5}},
      {255, 32768, {1, 32758, 2}, {1, 1, 1}},
      {255, 32768, {1, 32761, 2}, {1, 1, 1}},
      {255, 32768, {32750, 0}, {2}},
      {255, 32768, {32751, 0}, {1, 1}},
      {255, 2048, {2041, 2041}, {1, 1}},
  };
  for (const BoundaryCase& c : cases) {
    Cleanup files;
    const std::string& path = files.Add("bounds");
    Layout l{1, 512, 0, 1, c.bufferSize, c.mostRecords, 1};
    std::vector<Bytes> records;
    for (std::size_t n : c.lengths) records.push_back(Bytes(n, 'z'));
    ASSERT_EQ(WriteContainer(path, l, {MakeMember("b", records)}).rc, 0);
    RecordHandle* slot = nullptr;
    ASSERT_EQ(OpenForReading(slot, path).rc, 0);
    Member m;
    ASSERT_EQ(GetHeaders(slot, m).rc, 0);
    std::vector<std::int32_t> matrices;
    for (std::size_t i = 0; i < records.size(); ++i) {
      std::int32_t rc = 0, length = 0;
      std::uint8_t* record = nullptr;
      TrqGetRecord(slot, rc, length, record);
      ASSERT_EQ(rc, 0);
      ASSERT_EQ(Bytes(record, record + length), records[i]);
      // The test reads handle fields directly: when recordsInMatrix is 1, the record just taken
      // opened a new matrix and matrixRecords holds that matrix's count. Renaming those fields
      // breaks this test.
      if (slot->recordsInMatrix == 1) matrices.push_back(slot->matrixRecords);
    }
    EXPECT_EQ(matrices, c.matrixRecords) << c.lengths.size() << " records, most " << c.mostRecords;
    EXPECT_EQ(Close(slot).rc, 0);
  }
}

// Containers of different buffer sizes and methods one after the other in one file: each
// member takes its own coder and buffer, a smaller buffer after a larger one too.
TEST(TrqRoundTrip, ConcatenatedContainers) {
  // Each part is written as a complete container of its own and the bytes are then joined, so
  // ReadContainer has to read on past each container's close into the next one's start. Both
  // members of a part carry the same running index, such as m0 and n0.
  Cleanup files;
  struct Part {
    std::int32_t method, bufferSize;
  };
  const Part parts[] = {{0, 2621440}, {0, 2048}, {2, 16384}, {0, 2048}, {2, 2621440}};
  std::vector<Member> all;
  Bytes joined;
  for (const Part& p : parts) {
    const std::string& path = files.Add("part");
    Layout l{1, 512, p.method, 1, p.bufferSize, 255, 1};
    std::vector<Member> members = {
        MakeMember("m" + std::to_string(all.size()),
                   Records(static_cast<unsigned>(all.size()), 600,
                           static_cast<std::size_t>(std::min(p.bufferSize - 7, 32764)))),
        MakeMember("n" + std::to_string(all.size()), Records(99, 3, 50))};
    ASSERT_EQ(WriteContainer(path, l, members).rc, 0);
    const Bytes b = ReadFile(path);
    joined.insert(joined.end(), b.begin(), b.end());
    all.insert(all.end(), members.begin(), members.end());
  }
  const std::string& path = files.Add("joined");
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(joined.data(), 1, joined.size(), f);
  std::fclose(f);
  ExpectSame(all, ReadContainer(path), "joined");
}

// For each target the container is opened afresh and trqpos with kTrqNextMember is called target
// times; the headers and records then read must be the target's alone. Member p0 has no records,
// since i * 150 is 0.
TEST(TrqRoundTrip, PositionToEachMember) {
  for (const std::int32_t method : {0, 1}) {
    Cleanup files;
    const std::string& path = files.Add("pos");
    // Method 1 takes text format 3, as in the seven-bit list; method 0 takes fix 1.
    Layout l{method == 1 ? 3 : 1, 512, method, 1, 4096, 255, 1};
    std::vector<Member> members;
    for (int i = 0; i < 5; ++i)
      members.push_back(MakeMember("p" + std::to_string(i), Records(10 + i, i * 150, 1000)));
    ASSERT_EQ(WriteContainer(path, l, members).rc, 0);
    for (std::size_t target = 0; target < members.size(); ++target) {
      RecordHandle* slot = nullptr;
      ASSERT_EQ(OpenForReading(slot, path).rc, 0);
      std::int32_t rc = 0;
      // Records half taken from the first member do not leak into the next.
      std::int32_t length = 0;
      std::uint8_t* record = nullptr;
      if (target > 0 && !members[0].records.empty()) TrqGetRecord(slot, rc, length, record);
      for (std::size_t i = 0; i < target; ++i) {
        trqpos(slot, rc, kTrqNextMember);
        ASSERT_EQ(rc, 0) << target;
      }
      Member m;
      ASSERT_EQ(GetHeaders(slot, m).rc, 0);
      EXPECT_EQ(m.name, members[target].name);
      const std::int32_t end = GetRecords(slot, m.records);
      // Only the last member ends with end of file; each earlier one ends at the next member.
      EXPECT_EQ(end, target + 1 == members.size() ? kTrqEndOfFile : kTrqNewMember);
      EXPECT_EQ(m.records, members[target].records) << "method " << method << " member " << target;
      // Beyond the last member.
      if (target + 1 == members.size()) {
        trqpos(slot, rc, kTrqNextMember);
        EXPECT_NE(rc, 0);
      }
      EXPECT_EQ(Close(slot).rc, 0);
    }
  }
}

// The heap does not grow while records flow, and is back where it was after the close.
TEST(TrqRoundTrip, MemoryStaysFlat) {
  // The baseline for the loop is sampled after the first record, so allocations made by the first
  // put or get are allowed; every later record must leave the count unchanged, and each close must
  // bring it back to the count from before the open.
  Cleanup files;
  const std::string& path = files.Add("flat");
  const std::vector<Bytes> records = Records(5, 5000, 2000);
  // var_2b format with record length 32760 and variable blocks in a 32768-byte buffer; no file
  // header is put or read, records go straight through trqput and TrqGetRecord.
  Layout l{0, 32760, 0, 1, 32768, 255, 0};
  const std::uint32_t start = rmGetHeapCount();
  RecordHandle* slot = nullptr;
  ASSERT_EQ(OpenForWriting(slot, path, l).rc, 0);
  std::uint32_t open = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::int32_t rc = 0;
    const auto n = static_cast<std::int32_t>(records[i].size());
    trqput(slot, rc, n, records[i].data());
    ASSERT_EQ(rc, 0);
    if (i == 0) open = rmGetHeapCount();
    ASSERT_EQ(rmGetHeapCount(), open);
  }
  ASSERT_EQ(Close(slot).rc, 0);
  EXPECT_EQ(rmGetHeapCount(), start);

  ASSERT_EQ(OpenForReading(slot, path).rc, 0);
  std::int32_t rc = 0, length = 0;
  std::uint8_t* record = nullptr;
  TrqGetRecord(slot, rc, length, record);
  ASSERT_EQ(rc, 0);
  open = rmGetHeapCount();
  for (std::size_t i = 1; i < records.size(); ++i) {
    TrqGetRecord(slot, rc, length, record);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(Bytes(record, record + length), records[i]);
    ASSERT_EQ(rmGetHeapCount(), open);
  }
  // After all 5000 records the next get must report end of file.
  TrqGetRecord(slot, rc, length, record);
  EXPECT_EQ(rc, kTrqEndOfFile);
  ASSERT_EQ(Close(slot).rc, 0);
  EXPECT_EQ(rmGetHeapCount(), start);
}

}  // namespace
