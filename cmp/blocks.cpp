// The four block routines and the byte streams over them.
#include <algorithm>
#include <cstring>

#include "cmp/block_io.h"
#include "cmp/letters.h"
#include "fio/buffered_file_api.h"
#include "fio/fio.h"

namespace {

// Stores the low 16 bits of v high byte first: v = 0x1234 gives p[0] = 0x12 and p[1] = 0x34; any
// higher bits are dropped.
void PutBe16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

// Letters a 12-bit value as three hex-digit letters, high digit first: v = 500 (0x1F4) gives
// alphabet[1], alphabet[15], alphabet[4]; bits above 12 are dropped.
void PutLengthLetters(const CmpControlBlock& cb, std::uint8_t* p, std::uint32_t v) {
  p[0] = cb.alphabet[(v >> 8) & 15];
  p[1] = cb.alphabet[(v >> 4) & 15];
  p[2] = cb.alphabet[v & 15];
}

// A padded block has still gone out, so writers stop only on other codes.
bool Written(std::int32_t rc) { return rc == kCmpOk || rc == kCmpPadded; }

}  // namespace

// With low = 11, a write code of 12 becomes 0xF000000C and an operating-system code above
// 0x0F000000 keeps its bits under the tag; 0, 2 and codes from 40 up to 0x0F000000 pass unchanged.
std::int32_t TagFileCode(std::int32_t rc, std::int32_t low) {
  if ((rc >= low && rc <= 39) || rc > 0x0F000000) return static_cast<std::int32_t>(rc | kCmpTag);
  return rc;
}

std::int32_t recout8(CmpControlBlock& cb) {
  std::uint8_t* p = cb.blockStart;
  // A variable block is shortened by its unused room so that only the filled bytes go out; a fixed
  // block keeps its full size and its tail is zeroed instead.
  if (cb.fixedBlock == 0) {
    cb.blockLength -= static_cast<std::uint32_t>(cb.roomLeft);
  } else if (cb.roomLeft > 0) {
    std::memset(cb.cursor, 0, static_cast<std::size_t>(cb.roomLeft));
  }
  // n counts the 4-byte head, the content and the 2-byte checksum: a 100-byte block with 30 bytes
  // of room left writes n = 70, with head word 68 and the checksum over 68 bytes.
  const std::uint32_t n = cb.blockLength;
  PutBe16(p, n - 2);
  // The first-record word always has 0x8000 set, which is the bit recin8 reads as checksum
  // present.
  PutBe16(p + 2, cb.firstRecordWord);
  // The checksum covers the head as well, so both head words must be stored before it.
  PutBe16(p + n - 2, BlockChecksum(p, n - 2));
  ++cb.blockCount;
  cb.byteSum += n;
  // The mark goes into byte 4, the first content byte, after the checksum is computed; it is
  // cleared in every case, so only the member's first block can carry it, and none is written once
  // the file trailer is out (secinf 3).
  if (cb.memberStartMark != 0) {
    if (cb.method > 2 && cb.secinf != 3) p[4] = static_cast<std::uint8_t>(cb.memberStartMark);
    cb.memberStartMark = 0;
  }
  std::int32_t rc = 0;
  const auto length = static_cast<std::int32_t>(n);
  fioput(cb.fcb, rc, length, p);
  // Readies the next block: full room, full length, and 0x8000 meaning no record has begun in it
  // yet.
  cb.cursor = cb.dataStart;
  cb.roomLeft = static_cast<std::int32_t>(cb.dataCapacity);
  cb.blockLength = cb.blockSize;
  cb.firstRecordWord = 0x8000;
  return TagFileCode(rc, 11);
}

std::int32_t recout7(CmpControlBlock& cb) {
  std::uint8_t* p = cb.blockStart;
  if (cb.fixedBlock == 0) {
    cb.blockLength -= static_cast<std::uint32_t>(cb.roomLeft);
  } else if (cb.roomLeft > 0) {
    std::memset(cb.cursor, cb.space, static_cast<std::size_t>(cb.roomLeft));
  }
  const std::uint32_t n = cb.blockLength;
  // firstRecordWord holds the length already lettered in the buffer head, so the letters are
  // rewritten only for a block of another length, such as a short last one; n - 4 leaves out the
  // three length letters and the check letter, which repeats the third letter in the last byte.
  if (n != cb.firstRecordWord) {
    PutLengthLetters(cb, p, n - 4);
    p[n - 1] = p[2];
    cb.firstRecordWord = n;
  }
  ++cb.blockCount;
  cb.byteSum += n;
  std::int32_t rc = 0;
  const auto length = static_cast<std::int32_t>(n);
  fioput(cb.fcb, rc, length, p);
  cb.cursor = cb.dataStart;
  cb.roomLeft = static_cast<std::int32_t>(cb.dataCapacity);
  cb.blockLength = cb.blockSize;
  return TagFileCode(rc, 11);
}

namespace {

// Reads one block into the buffer; 0 or the mapped code. The block counts as failed until
// its reader takes it whole (BlockTaken).
std::int32_t ReadBlock(CmpControlBlock& cb, std::int32_t& length) {
  std::int32_t rc = 0;
  length = 0;
  // Set before the read so that every failing return leaves it set; only the end of the file
  // clears it, as no block was cut.
  cb.blockFailed = 1;
  const auto capacity = static_cast<std::int32_t>(cb.blockCapacity);
  fioget(cb.fcb, rc, length, cb.blockBuffer, capacity);
  if (rc == kFioNoDelimiter) rc = 0;  // a printable container's last line without its line end
  // A code of 111 from the file layer is reported as a bad format.
  if (rc == 111) rc = kCmpBadFormat;
  if (rc == kCmpEndOfFile) {
    cb.endOfFile = 1;
    cb.blockFailed = 0;
  }
  // With low = 12, codes from 12 to 39 are tagged, while end of file (2) and bad format (11) reach
  // the caller as they are.
  if (rc != 0) return TagFileCode(rc, 12);
  cb.blockStart = cb.blockBuffer;
  return kCmpOk;
}

// The block just read passed its checks: the container is whole up to the block's end.
void BlockTaken(CmpControlBlock& cb) {
  cb.blockFailed = 0;
  // Records how far the underlying file has been consumed, which is the end of this block.
  cb.wholeEnd = BasicConsumed(FioBasicHandle(cb.fcb));
}

}  // namespace

std::int32_t recin8(CmpControlBlock& cb) {
  std::int32_t length = 0;
  // Cleared for every block, so only a block that carries a member-start mark reports one.
  cb.blockCoderKind = 0;
  if (std::int32_t rc = ReadBlock(cb, length); rc != 0) return rc;
  std::uint8_t* p = cb.blockStart;
  if (length < 4) return kCmpBadFormat;
  // A first-record word of exactly offset 4 (bit 15 ignored) with byte 4 equal to 1 or 2 marks a
  // member's first block; byte 4 is zeroed before the checksum is checked.
  if (length > 4 && (p[4] == 1 || p[4] == 2) && (p[2] & 0x7F) == 0 && p[3] == 4) {
    cb.blockCoderKind = p[4];
    p[4] = 0;
  }
  const std::int32_t declared = (p[0] << 8) | p[1];
  // The length word counts the bytes behind itself; a longer read is cut back to it, so reading
  // 100 bytes with 68 declared keeps 70. A shorter read keeps its own length.
  if (declared + 1 < length) length = declared + 2;
  const bool summed = (p[2] & 0x80) != 0;
  if (length < (summed ? 6 : 4)) return kCmpBadFormat;
  ++cb.blockCount;
  cb.byteSum += length;
  cb.blockLength = static_cast<std::uint32_t>(length);
  if (summed) {
    const std::uint16_t stored = static_cast<std::uint16_t>(p[length - 2] << 8 | p[length - 1]);
    if (BlockChecksum(p, static_cast<std::size_t>(length - 2)) != stored) return kCmpBadChecksum;
    length -= 2;
  }
  cb.dataStart = p + 4;
  cb.cursor = p + 4;
  // The content lies between the 4-byte head and the checksum, when one is present.
  cb.roomLeft = length - 4;
  BlockTaken(cb);
  return kCmpOk;
}

std::int32_t recin7(CmpControlBlock& cb) {
  std::int32_t length = 0;
  if (std::int32_t rc = ReadBlock(cb, length); rc != 0) return rc;
  std::uint8_t* p = cb.blockStart;
  if (length < 4) return kCmpBadFormat;
  const std::uint32_t base = BlockLetterBase(p[0]);
  // Each block's first letter decides its letter set; base 0x41 selects the set of character code
  // 1.
  if (base != cb.letterBase) SetLetters(cb, base == 0x41 ? 1 : 0);
  const std::int32_t a = LetterValue(cb, p[0]), b = LetterValue(cb, p[1]), c = LetterValue(cb, p[2]);
  if (a < 0 || b < 0 || c < 0) return kCmpBadFormat;
  // The three letters are hex digits: values 1, 15 and 4 give 500.
  const std::int32_t n = a * 256 + b * 16 + c;
  // The content is limited by what was read, less the three letters and the check letter.
  const std::int32_t data = std::min(n, length - 4);
  ++cb.blockCount;
  cb.byteSum += data + 4;
  cb.blockLength = static_cast<std::uint32_t>(data + 4);
  cb.dataStart = p + 3;
  cb.cursor = p + 3;
  cb.roomLeft = data;
  // The check letter sits right behind the content and must equal the third length letter;
  // counters and cursor are already set when this check fails.
  if (p[3 + data] != p[2]) return kCmpBadCheckLetter;
  BlockTaken(cb);
  return kCmpOk;
}

void MarkRecordStart(CmpControlBlock& cb) {
  // Only the first record in a block is noted; the offset is taken from the block start, so a
  // record at the first 8-bit content byte gives 0x8004.
  if (cb.firstRecordWord == 0x8000)
    cb.firstRecordWord = 0x8000 + static_cast<std::uint32_t>(cb.cursor - cb.blockStart);
}

std::int32_t FlushBlock(CmpControlBlock& cb) {
  // A block whose room still equals its capacity holds nothing and is not written.
  if (!BlockHoldsData(cb)) return kCmpOk;
  const std::int32_t rc = WriteBlock(cb);
  return Written(rc) ? kCmpOk : rc;
}

std::int32_t PutBytes(CmpControlBlock& cb, const std::uint8_t* data, std::size_t count) {
  while (count > 0) {
    // Copies what fits and writes the block the moment its room reaches 0, so no full block is
    // left waiting; room 10 and count 25 copy 10, write the block and copy 15 into the next.
    const std::size_t n = std::min(count, static_cast<std::size_t>(std::max(cb.roomLeft, 0)));
    std::memcpy(cb.cursor, data, n);
    cb.cursor += n;
    cb.roomLeft -= static_cast<std::int32_t>(n);
    data += n;
    count -= n;
    if (cb.roomLeft <= 0) {
      if (std::int32_t rc = WriteBlock(cb); !Written(rc)) return rc;
    }
  }
  return kCmpOk;
}

std::int32_t PutByte(CmpControlBlock& cb, std::uint8_t b) { return PutBytes(cb, &b, 1); }

// Converts in chunks of 256 bytes through a 512-letter buffer; byte 0xA7 becomes alphabet[10],
// alphabet[7].
std::int32_t PutLetterPairs(CmpControlBlock& cb, const std::uint8_t* data, std::size_t count) {
  std::uint8_t pairs[512];
  while (count > 0) {
    const std::size_t n = std::min<std::size_t>(count, sizeof(pairs) / 2);
    for (std::size_t i = 0; i < n; ++i) {
      pairs[2 * i] = cb.alphabet[data[i] >> 4];
      pairs[2 * i + 1] = cb.alphabet[data[i] & 15];
    }
    // PutBytes already turns a padded write into 0, so any other code is an error.
    if (std::int32_t rc = PutBytes(cb, pairs, 2 * n); rc != 0) return rc;
    data += n;
    count -= n;
  }
  return kCmpOk;
}

std::int32_t PutLength3(CmpControlBlock& cb, std::uint32_t value) {
  std::uint8_t l[3];
  PutLengthLetters(cb, l, value);
  // The third letter is kept in checkLetter before the three go out.
  cb.checkLetter = l[2];
  return PutBytes(cb, l, 3);
}

namespace {

// Reads blocks until one has content, noting whether they were asked for between records.
std::int32_t ReadOn(CmpControlBlock& cb, bool betweenRecords) {
  // Loops because a block may have no content; the flag is stored before each read, so it
  // describes the latest block asked for.
  while (cb.roomLeft <= 0) {
    cb.betweenRecords = betweenRecords ? 1 : 0;
    const std::int32_t rc = Is7Bit(cb) ? recin7(cb) : recin8(cb);
    if (rc != 0) return rc;
  }
  return kCmpOk;
}

}  // namespace

std::int32_t EnsureRoom(CmpControlBlock& cb) { return ReadOn(cb, false); }

std::int32_t EnsureRoomBetweenRecords(CmpControlBlock& cb) { return ReadOn(cb, true); }

std::int32_t GetByte(CmpControlBlock& cb, std::uint8_t& b) {
  if (std::int32_t rc = EnsureRoom(cb); rc != 0) return rc;
  b = *cb.cursor++;
  --cb.roomLeft;
  return kCmpOk;
}

// On a failing read the bytes copied so far stay in out and the cursor stays behind them.
std::int32_t GetBytes(CmpControlBlock& cb, std::uint8_t* out, std::size_t count) {
  while (count > 0) {
    if (std::int32_t rc = EnsureRoom(cb); rc != 0) return rc;
    const std::size_t n = std::min(count, static_cast<std::size_t>(cb.roomLeft));
    std::memcpy(out, cb.cursor, n);
    cb.cursor += n;
    cb.roomLeft -= static_cast<std::int32_t>(n);
    out += n;
    count -= n;
  }
  return kCmpOk;
}

std::int32_t SkipBytes(CmpControlBlock& cb, std::size_t count) {
  while (count > 0) {
    if (std::int32_t rc = EnsureRoom(cb); rc != 0) return rc;
    const std::size_t n = std::min(count, static_cast<std::size_t>(cb.roomLeft));
    cb.cursor += n;
    cb.roomLeft -= static_cast<std::int32_t>(n);
    count -= n;
  }
  return kCmpOk;
}

std::int32_t GetLength3(CmpControlBlock& cb, std::uint32_t& value, std::int32_t badLetter) {
  value = 0;
  for (int i = 0; i < 3; ++i) {
    std::uint8_t c = 0;
    // Each letter comes through GetByte, so the three may span blocks; a byte outside the letter
    // set returns the caller's badLetter code, and the value builds high digit first, so 1, 15, 4
    // gives 500.
    if (std::int32_t rc = GetByte(cb, c); rc != 0) return rc;
    const std::int32_t v = LetterValue(cb, c);
    if (v < 0) return badLetter;
    value = value * 16 + static_cast<std::uint32_t>(v);
    if (i == 2) cb.checkLetter = c;
  }
  return kCmpOk;
}
