#include "torqup/member_readback.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "cmp/record_interface.h"
#include "fio/byte_sink.h"
#include "fio/fio.h"
#include "support/build_stamp.h"
#include "support/platform/file_io.h"
#include "torqup/listings.h"
#include "torqup/member_format.h"

TORQ_BUILD_STAMP("TorqReadback")

namespace {

// The name the restore's output is opened as: it reaches the comparison, never a file.
constexpr char kComparedOutput[] = "=READBACK";
constexpr std::size_t kPiece = 65536;
constexpr std::int32_t kNoFileHeader = 9;
constexpr std::int32_t kGap = 3;
constexpr std::int32_t kNextMember = 6;
constexpr std::int32_t kEnd = 2;
constexpr std::int32_t kUnexpectedEnd = 13;
constexpr std::int32_t kNeedsPassword = 7;
constexpr std::int32_t kPadded = 4;
constexpr std::int32_t kAttributeCapacity = 512;
constexpr std::int32_t kUserHeaderCapacity = 32767;


// The restore's bytes against the input's, as they come; the first difference ends the restore.
class ComparingSink final : public ByteSink {
 public:
  explicit ComparingSink(int fd) : fd_(fd), piece_(kPiece) {}

  int Take(std::span<const std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      // The input is read to its end, whatever its size says.
      const std::size_t want = std::min(bytes.size(), piece_.size());
      const std::size_t got = ReadAt(offset_, want);
      if (readError_ != 0) return readError_;
      if (got < want || std::memcmp(piece_.data(), bytes.data(), want) != 0) {
        // The first byte that differs, or where the input ends while the restore writes on.
        const auto end = piece_.begin() + static_cast<std::ptrdiff_t>(got);
        return Differs(offset_ + (std::mismatch(piece_.begin(), end, bytes.begin()).first - piece_.begin()));
      }
      offset_ += static_cast<std::int64_t>(want);
      bytes = bytes.subspan(want);
    }
    return 0;
  }

  // Whether the input ends where the restore ended (a read there gives nothing).
  bool InputEndsHere() { return ReadAt(offset_, 1) == 0 && readError_ == 0; }
  // Where the restore first differs from the input; -1 while it does not (yet).
  std::int64_t DiffersAt() const { return differsAt_; }
  // The bytes compared equal so far.
  std::int64_t Compared() const { return offset_; }
  int ReadError() const { return readError_; }

 private:
  // Reads up to `want` bytes at `at` into the piece, fewer only at the input's end.
  std::size_t ReadAt(std::int64_t at, std::size_t want) {
    std::size_t got = 0;
    while (got < want) {
      const ssize_t n = pread(fd_, piece_.data() + got, want - got, static_cast<off_t>(at + static_cast<std::int64_t>(got)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        readError_ = errno;
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

  int Differs(std::int64_t at) {
    differsAt_ = at;
    return EILSEQ;
  }

  int fd_;
  std::int64_t offset_ = 0;
  std::int64_t differsAt_ = -1;
  int readError_ = 0;
  std::vector<std::uint8_t> piece_;
};

// A restore's bytes taken and let go: only the code the restore ends with is wanted.
class DiscardingSink final : public ByteSink {
 public:
  int Take(std::span<const std::uint8_t>) override { return 0; }
};

// The container read through the record layer, closed with the object.
class ContainerReader {
 public:
  ContainerReader(int fd, const std::string& name, const ReadbackKey& key) {
    const torq::platform::AdoptedFile adopted(name.c_str(), fd);
    trqopn(handle_, rc_, 0, 0, name.c_str(), kShowNone);
    if (rc_ == 0 && !key.password.empty()) {
      trqpwd(handle_, rc_, static_cast<std::int32_t>(key.password.size()), key.password.data());
    }
  }
  ~ContainerReader() {
    if (handle_ == nullptr) return;
    std::int32_t rc = 0, word = 0;
    std::uint32_t counts[6] = {};
    trqcls(handle_, rc, word, counts[0], counts[1], counts[2], counts[3], counts[4], counts[5]);
  }
  ContainerReader(const ContainerReader&) = delete;
  ContainerReader& operator=(const ContainerReader&) = delete;

  std::int32_t OpenCode() const { return rc_; }
  RecordHandle*& Handle() { return handle_; }

 private:
  RecordHandle* handle_ = nullptr;
  std::int32_t rc_ = 0;
};

// A member's file header and what a restore takes from it for its output.
struct MemberFormat {
  std::int32_t organisation = 0, recordFormat = 0, recordLength = 0, blockSize = 0;
  std::uint32_t delimiter = 0;
  std::uint8_t origin[2] = {};
  std::int32_t attributeLength = 0;
  std::array<std::uint8_t, kAttributeCapacity> attributes{};
};

// The headers of the member at hand, as a restore reads them.
std::int32_t ReadHeaders(RecordHandle*& handle, MemberFormat& format) {
  std::array<char, 258> name{};
  std::int32_t nameLength = 254, exitWord = 0, rc = 0;
  format = MemberFormat{};
  trqghd(handle, rc, nameLength, name.data(), format.organisation, format.recordFormat, format.recordLength,
         &format.delimiter, &exitWord, format.blockSize, &exitWord, format.origin);
  if (rc != 0 || !SystemHeaderExpected(format.origin)) return rc;
  format.attributeLength = kAttributeCapacity;
  trqgsh(handle, rc, format.attributeLength, format.attributes.data());
  if (rc == kNoFileHeader) {
    format.attributeLength = 0;
    return 0;
  }
  if (rc != 0) return rc;
  format.attributeLength = std::clamp<std::int32_t>(format.attributeLength, 0, kAttributeCapacity);
  format.delimiter = 0;
  FormatFromAttributes({format.attributes.data(), static_cast<std::size_t>(format.attributeLength)}, format.origin,
                       format.recordFormat, format.delimiter);
  return 0;
}

// The output the restore writes, going to the comparison; closed with the object.
class ComparedOutput {
 public:
  ComparedOutput(MemberFormat& format, ByteSink& sink) {
    const SinkOutput to(kComparedOutput, sink);
    std::array<char, 258> name{};
    std::memcpy(name.data(), kComparedOutput, sizeof kComparedOutput);
    std::int32_t nameLength = 254, closeDisposition = 0, exitWord = 0, device = 0;
    std::uint8_t fill[2] = {}, origin[2] = {};
    fiopen(slot_, rc_, kOpenOutput, exitWord, closeDisposition, fill, "=TORQOUT", nameLength, name.data(),
           format.organisation, format.recordFormat, format.recordLength, format.delimiter, exitWord, format.blockSize,
           exitWord, device, format.attributeLength, format.attributes.data(), origin);
  }
  ~ComparedOutput() { Close(); }
  ComparedOutput(const ComparedOutput&) = delete;
  ComparedOutput& operator=(const ComparedOutput&) = delete;

  std::int32_t OpenCode() const { return rc_; }
  FileControlBlock*& Slot() { return slot_; }
  // Writes what is still buffered: 0 or the record layer's code.
  std::int32_t Close() {
    if (slot_ == nullptr) return 0;
    std::int32_t rc = 0;
    fiocls(slot_, rc);
    return rc;
  }

 private:
  FileControlBlock* slot_ = nullptr;
  std::int32_t rc_ = 0;
};

// The member's records into `output` as a restore writes them; 0 at the member's end, else the
// code that stopped it. `ending` tells which end it was: the next member's (6) or the file's (2).
std::int32_t RestoreRecords(RecordHandle*& handle, FileControlBlock*& output, std::int32_t& ending) {
  ending = 0;
  std::array<RecordRef, 256> run;
  bool first = true;
  for (;;) {
    std::int32_t rc = 0;
    if (!first) {
      std::int32_t count = 0, done = 0;
      TrqGetRun(handle, rc, run.data(), static_cast<std::int32_t>(run.size()), count);
      if (rc == kNextMember || rc == kEnd) {
        ending = rc;
        return 0;
      }
      if (rc != 0) return rc;
      while (done < count) {
        std::int32_t written = 0;
        FioPutRun(output, rc, run.data() + done, count - done, written);
        done += written;
        if (rc != 0) return rc;
        if (done == count) break;
        const RecordRef& r = run[static_cast<std::size_t>(done++)];
        std::uint8_t empty = 0;
        fioput(output, rc, r.length, r.data != nullptr ? const_cast<std::uint8_t*>(r.data) : &empty);
        if (rc != 0 && rc != kPadded) return rc;
      }
      if (count > 0) continue;
    }
    first = false;
    std::int32_t length = 0;
    std::uint8_t* record = nullptr;
    TrqGetRecord(handle, rc, length, record);
    if (rc == kGap) continue;
    if (rc == kNextMember || rc == kEnd) {
      ending = rc;
      return 0;
    }
    if (rc != 0) return rc;
    if (length < 0 || (length > 0 && record == nullptr)) return 11;
    std::uint8_t empty = 0;
    fioput(output, rc, length, record != nullptr ? record : &empty);
    if (rc != 0 && rc != kPadded) return rc;
  }
}

// The line's reason for a restore that gives other bytes.
std::string Differs(const ProcessedFile& input, std::int64_t at) {
  std::string reason = "it does not come back byte for byte from its container";
  if (!input.changedBy.empty()) reason += ": " + input.changedBy;
  return reason + " (the first difference is at byte " + std::to_string(at) + ")";
}

}  // namespace

std::string MemberDoesNotComeBack(const ProcessedFile& input, const WrittenFile& container, int fd,
                                  const ReadbackKey& key) {
  struct stat before {};
  if (fd < 0 || fstat(fd, &before) != 0) return "it cannot be read again to compare it with its container";
  if (input.member < 1) return "its member in the container is not known";
  const torq::Place& place = container.place;
  const int held = place.OpenReading();
  if (held < 0) return "its container cannot be read back (" + std::string(std::strerror(errno)) + ")";
  struct stat found {};
  std::string reason;
  if (fstat(held, &found) != 0 || !SameState(found, container.state)) {
    reason = "its container changed since this run wrote it";
  } else {
    ContainerReader reader(held, place.Shown(), key);
    ComparingSink sink(fd);
    MemberFormat format;
    std::int32_t rc = reader.OpenCode();
    if (rc == 0) rc = ReadHeaders(reader.Handle(), format);
    for (std::int32_t m = 1; rc == 0 && m < input.member; ++m) {
      trqpos(reader.Handle(), rc, kTrqNextMember);
      if (rc == 0) rc = ReadHeaders(reader.Handle(), format);
    }
    if (rc == kNoFileHeader) {
      reason = "its member has no file header: a restore by stored names does not write it";
    } else if (rc == kNeedsPassword) {
      reason = "its member cannot be read back without the key it was enciphered with";
    } else if (rc != 0) {
      reason = "its member cannot be read back from its container (code " + std::to_string(rc) + ")";
    } else {
      ComparedOutput output(format, sink);
      rc = output.OpenCode();
      std::int32_t ending = 0;
      if (rc == 0) rc = RestoreRecords(reader.Handle(), output.Slot(), ending);
      const std::int32_t closed = output.Close();
      if (rc == 0) rc = closed;
      if (sink.DiffersAt() >= 0) {
        reason = Differs(input, sink.DiffersAt());
      } else if (sink.ReadError() != 0) {
        reason = "it cannot be read again to compare it (" + std::string(std::strerror(sink.ReadError())) + ")";
      } else if (rc == kNeedsPassword) {
        reason = "its member cannot be read back without the key it was enciphered with";
      } else if (rc != 0) {
        reason = "its member is not restored whole from its container (code " + std::to_string(rc) + ")";
      } else if (!sink.InputEndsHere()) {
        // The restore ends before the input does.
        reason = sink.ReadError() != 0
                     ? "it cannot be read again to compare it (" + std::string(std::strerror(sink.ReadError())) + ")"
                     : Differs(input, sink.Compared());
      }
    }
  }
  close(held);
  struct stat after {};
  if (reason.empty() && (fstat(fd, &after) != 0 || !SameState(after, before))) reason = "it changed while it was compared";
  return reason;
}

std::int32_t ContainerRestoreCode(int fd, const std::string& name, const ReadbackKey& key) {
  if (lseek(fd, 0, SEEK_SET) < 0) return kUnexpectedEnd;
  ContainerReader reader(fd, name, key);
  DiscardingSink sink;
  std::int32_t rc = reader.OpenCode();
  // Member after member, as a restore takes them, to the file's end.
  while (rc == 0) {
    MemberFormat format;
    rc = ReadHeaders(reader.Handle(), format);
    if (rc == kNoFileHeader) {
      // No format to write it in: its blocks are passed over, as a restore by stored names does.
      trqpos(reader.Handle(), rc, kTrqNextMember);
      if (rc == kEnd) return 0;
      continue;
    }
    if (rc != 0) break;
    ComparedOutput output(format, sink);
    std::int32_t ending = 0;
    rc = output.OpenCode();
    if (rc == 0) rc = RestoreRecords(reader.Handle(), output.Slot(), ending);
    const std::int32_t closed = output.Close();
    if (rc == 0) rc = closed;
    if (rc == 0 && ending != kNextMember) break;
  }
  return rc;
}
