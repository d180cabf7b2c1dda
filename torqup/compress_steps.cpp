#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "support/build_stamp.h"

#include "cmp/record_interface.h"
#include "fio/buffered_file_api.h"
#include "fio/fio.h"
#include "support/heap.h"
#include "support/message_output.h"
#include "support/paths.h"
#include "support/platform/file_io.h"
#include "support/torqutil.h"
#include "support/files/file_identity.h"
#include "torqup/listing_maps.h"
#include "torqup/listings.h"
#include "torqup/member_readback.h"
#include "torqup/member_format.h"
#include "torqup/run_state.h"
#include "support/files/name_gate.h"
#include "support/shown_names.h"
#include "torqup/steps.h"
#include "torqup/written_as_stored.h"
#include "support/files/temporary_files.h"
#include "torqup/two_part_counts.h"

TORQ_BUILD_STAMP("TorqKomp")

namespace {

constexpr std::uint32_t kInputTag = 0xE0000000u;
constexpr std::uint32_t kContainerSystemTag = 0xFF000000u;
constexpr std::int32_t kDefaultRecordBuffer = 32768;
constexpr std::int32_t kRcInvalidMode = 22;
constexpr std::int32_t kRcInvalidCharCode = 26;
constexpr std::int32_t kCmpNoPasswordRc = 7;  // a matrix read without its password
constexpr std::int32_t kRcUnexpectedEnd = 13;
constexpr std::int32_t kRcBadData = 50;  // a block cut, or bytes taken for filling only at the very end
constexpr std::int32_t kRcReadError = 98;
constexpr std::int32_t kRcWriteError = 99;

void ReleaseRecordBuffer(RunContext& ctx) {
  if (ctx.recordBuffer != nullptr && ctx.recordBuffer != ctx.builtinRecord) rmHeapFree(ctx.recordBuffer);
  ctx.recordBuffer = nullptr;
}

// The permission bits of the open input, which a new container must not exceed: a regular
// file's own; 0666 (no limit beyond a plain create) for standard input, a stream, a device or
// the user I/O exit.
mode_t InputPermissions(const RunContext& ctx) {
  const struct stat* opened = ctx.fileOpen ? BasicOpenedState(FioBasicHandle(ctx.fileSlot)) : nullptr;
  return opened != nullptr && S_ISREG(opened->st_mode) ? opened->st_mode & 0777 : 0666;
}

// The copy an add works on, opened by the record layer as a restore opens a container, through
// `fd` (the descriptor the copy was written through) as `name`; closed with the object. The
// reader works on a duplicate, which shares the offset: it starts from the beginning, and the
// container is written at its end wherever the offset stands.
class CopyProbe {
 public:
  CopyProbe(const std::string& name, int fd) : name_(name), fd_(fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || lseek(fd, 0, SEEK_SET) < 0) {
      rc_ = Tagged(kContainerSystemTag, errno & 0xFFFFFF);
      return;
    }
    size_ = info.st_size;
    empty_ = info.st_size == 0;
    if (empty_) return;
    const torq::platform::AdoptedFile adopted(name.c_str(), fd);
    trqopn(handle_, rc_, 0, 0, name.c_str(), kShowNone);
  }
  ~CopyProbe() {
    if (handle_ == nullptr) return;
    std::int32_t closed = 0, closeWord = 0;
    std::uint32_t counts[6] = {};
    trqcls(handle_, closed, closeWord, counts[0], counts[1], counts[2], counts[3], counts[4], counts[5]);
  }
  CopyProbe(const CopyProbe&) = delete;
  CopyProbe& operator=(const CopyProbe&) = delete;

  // An empty file: a new container.
  bool Empty() const { return empty_; }
  // The open's code (2: the end, right after the head).
  std::int32_t OpenCode() const { return rc_; }
  RecordHandle* Handle() const { return handle_; }
  // The copy's length.
  std::int64_t Size() const { return size_; }
  // The descriptor the copy was written through, and the name it is opened as.
  int Descriptor() const { return fd_; }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  int fd_ = -1;
  RecordHandle* handle_ = nullptr;
  std::int64_t size_ = 0;
  std::int32_t rc_ = 0;
  bool empty_ = false;
};

}  // namespace

bool HoldsTorqFile(const std::string& name, const FileId& file) {
  const int fd = torq::GateOpen(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info {};
  bool holds = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 && IdOf(info) == file) {
    const CopyProbe probe(name, fd);
    holds = probe.OpenCode() == 0 || probe.OpenCode() == 2;  // 2: the end, right after the head
  }
  close(fd);
  return holds;
}

namespace {

// `add` puts its members behind what the file holds, so that must be a container a restore
// reads, or nothing (a new container). A file whose head the record layer, opening it as a
// restore does, does not take as a TORQFILE (a text, another program's file, a container cut
// inside its first block) is refused with the layer's own code, 10 "File is not a TORQFILE"
// for most, before anything is written.
std::int32_t CheckAddedHead(const CopyProbe& probe) {
  if (probe.Empty()) return 0;
  return probe.OpenCode() == 2 ? 0 : probe.OpenCode();  // 2 as a restore takes it
}

// A container file holds blocks of one form: 7-bit letters in one character code, or 8-bit
// binary. Adding members of another form would leave a file no reader can take, so `add` to
// an existing container is refused unless the run writes the container's own form: 22 for
// the other form, 26 for 7-bit letters of the other character code; 0 when it fits or the
// file is too short to tell.
// The copy is read through `fd`, the descriptor it was written through.
std::int32_t CheckAddedForm(const RunContext& ctx, int fd) {
  std::uint8_t head[18] = {};
  std::size_t got = 0;
  while (got < sizeof head) {
    const ssize_t n = pread(fd, head + got, sizeof head - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < sizeof head) return 0;
  const bool ascii = torqutil::TorqFileIsCx7Ascii(head) != 0;
  const bool ebcdic = !ascii && torqutil::TorqFileIsCx7Ebcdic(head) != 0;
  const bool sevenBitRun = (ctx.cryptmode | ctx.mode) == 1;
  if ((ascii || ebcdic) != sevenBitRun) return kRcInvalidMode;
  if (sevenBitRun && ascii != (ctx.torqcode != 0)) return kRcInvalidCharCode;
  return 0;
}

// What reading an existing container through to its end, as a restore reads it, found.
struct ContainerReading {
  std::int32_t rc = 0;           // 0 whole; otherwise the code that refuses it
  std::string where;             // where it goes wrong, for the line that names the file
  std::int32_t firstCipher = 0;  // the first member's cipher (crypt mode bits), 0 when none
  std::int64_t cutAt = -1;       // where zero bytes at the end begin that a member written behind
                                 // them would not be found past: the copy is cut there (-1: none)
  std::int32_t members = 0;      // whole: the members it holds
};

// Whether the copy holds only zero bytes from `from` to `size`.
bool ZerosOnly(int fd, std::int64_t from, std::int64_t size) {
  std::array<char, 512> bytes{};
  while (from < size) {
    const ssize_t n = pread(fd, bytes.data(), static_cast<std::size_t>(std::min<std::int64_t>(size - from, 512)), from);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (std::any_of(bytes.begin(), bytes.begin() + n, [](char b) { return b != 0; })) return false;
    from += n;
  }
  return true;
}

std::string Bytes(std::int64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// Reads the copy's headers and blocks, every member's, up to the end of the file: the blocks'
// checks and the framing are those a restore applies. A member written behind the end is found
// by a restore only when the file ends with a whole member, or with filling the reader passes
// over between members (zero bytes, or line ends and blanks in the 7-bit form). A file that
// ends inside a member, holds a damaged block, or holds other bytes behind its last whole
// member is refused with the reader's code (50 for bytes a restore would take as filling only
// at the very end); `size` is the copy's length.
ContainerReading ReadThrough(const CopyProbe& probe, std::int64_t size, const ReadbackKey& key) {
  ContainerReading reading;
  if (probe.Empty()) return reading;
  RecordHandle* handle = probe.Handle();
  std::int32_t rc = probe.OpenCode();
  std::int32_t members = 1;  // the open took the first member's head
  if (handle != nullptr && rc == 0) {
    // The first matrix names the first member's cipher; without a password its frames are not
    // read (7 only says the member is enciphered). A file header there begins the next member
    // at once (a member without records).
    std::int32_t kind = 0, modeWord = 0;
    trqrdblh(handle, rc, kind, modeWord);
    if (rc == kCmpNoPasswordRc) rc = 0;
    if (rc == 0 && (kind == 0 || kind == 8)) reading.firstCipher = modeWord & 0xF0;
    if (rc == 0 && kind == 1) ++members;
  }
  // Every further member as a restore passes over one it does not select.
  while (handle != nullptr && rc == 0) {
    trqpos(handle, rc, kTrqNextMember);
    if (rc == 0) ++members;
  }
  // Cut short, the file meets a restore's decoders too, which may name the cut otherwise than
  // the reader does (a block coder's member cut between its blocks is 11): add gives the code a
  // restore of the container ends with, with the run's key.
  if (rc == kRcUnexpectedEnd) {
    const std::int32_t restored = ContainerRestoreCode(probe.Descriptor(), probe.Name(), key);
    if (restored != 0 && restored != kCmpNoPasswordRc) rc = restored;
  }
  reading.members = members;
  if (rc == 0 || handle == nullptr) return reading;
  TrqReadPlace place;
  if (rc == 2) {
    // The end as a restore takes it; a member behind it is found unless the bytes before the
    // end were taken for filling only because nothing followed them.
    if (!TrqReadPlaceOf(handle, place) || !place.tailFilling) return reading;
    const std::int64_t behind = place.wholeEnd >= 0 && place.wholeEnd <= size ? size - place.wholeEnd : 0;
    // Zero bytes are filling a writer may leave: they go, and the member follows the last whole one.
    if (behind > 0 && ZerosOnly(probe.Descriptor(), place.wholeEnd, size)) {
      reading.cutAt = place.wholeEnd;
      return reading;
    }
    reading.rc = kRcBadData;
    reading.where = "holds " + Bytes(behind) + " behind its last whole member";
    return reading;
  }
  reading.rc = rc;
  reading.where = WhereContainerStops(handle, rc, size, "member " + std::to_string(members));
  return reading;
}

// A restore sets the run's password up once per container, for the cipher of its first member:
// TORQenc members behind an AES member (or the reverse) are then read with the wrong keys.
// `add` of TORQenc members to a container that begins with an AES member is refused (22,
// as for a member of the other form); 0 when the run adds no enciphered member, when the
// ciphers agree, or when the container holds no member yet.
std::int32_t CheckAddedCipher(const RunContext& ctx, const ContainerReading& reading) {
  if (ctx.cryptmode != 16 || reading.firstCipher != 32) return 0;
  MsgPutF("*ERROR* cryptmode=torq: the container's first member is enciphered with AES\n");
  return kRcInvalidMode;
}

// The container takes its name only when it was closed whole, and never the place of an input
// of the run; otherwise its temporary goes.
void FinishContainerFile(RunContext& ctx, RunState& state) {
  if (!state.container.Active()) return;
  if (ctx.stepRc != 0 || state.containerRefused) {
    state.container.Discard();
    return;
  }
  const std::string target = state.container.Target();
  if (const int error = state.container.Commit(); error != 0) {
    ctx.stepRc = Tagged(kContainerSystemTag, error & 0xFFFFFF);
    MsgPutSystemError(error);
    MsgPutF("*ERROR* %s\n", ShownName(target).c_str());
  }
}

// The container when it is a regular file written over in place (one this process may write but
// not replace), known by the descriptor it is written through; `resolved` is its name. None for
// standard output, a device, a FIFO or a user I/O exit.
std::optional<FileId> WrittenOverContainer(const RunContext& ctx, torq::Place& resolved) {
  const std::string name(SlotView(ctx.containerName));
  if (name.empty() || ctx.kUserio == 1 || torq::WrittenPlace(name, resolved) != torq::kGateWrittenOver) return std::nullopt;
  const auto id = IdOfDescriptor(TrqFileDescriptor(ctx.recordHandle));
  return id && id == resolved.Id() ? id : std::nullopt;
}

// The file the inputs go into, when it is a regular file this run puts in place; none when they
// go to a stream.
std::optional<FileId> ContainerFileOf(const RunContext& ctx, const RunState& state) {
  if (state.container.Active()) return state.container.File();
  torq::Place resolved;
  return WrittenOverContainer(ctx, resolved);
}

// A descriptor on the container file being closed, when it is a regular file this run puts in
// place, and the name it takes (`place`); -1 otherwise. Held past the close, it tells the state
// the run leaves the file in, which the deletes at the end check.
int HoldContainerFile(const RunContext& ctx, const RunState& state, torq::Place& place) {
  if (state.container.Active()) {
    place = state.container.TargetPlace();
    return fcntl(state.container.Descriptor(), F_DUPFD_CLOEXEC, 3);
  }
  if (!WrittenOverContainer(ctx, place)) return -1;
  return fcntl(TrqFileDescriptor(ctx.recordHandle), F_DUPFD_CLOEXEC, 3);
}

// The container `held` is in place as `place`: noted as the run leaves it. One written over in
// place reaches the disk first when the run deletes its inputs (a temporary's commit flushes it).
void NoteContainerWritten(RunContext& ctx, RunState& state, int held, const torq::Place& place) {
  if (ctx.stepRc != 0 || state.containerRefused) return;
  struct stat info {};
  if (fstat(held, &info) != 0 || !S_ISREG(info.st_mode)) return;
  if (ctx.iDelete == 1 && fsync(held) != 0 && errno != EINVAL) {
    const int error = errno;
    ctx.stepRc = Tagged(kContainerSystemTag, error & 0xFFFFFF);
    MsgPutSystemError(error);
    MsgPutF("*ERROR* %s\n", ShownName(place.Shown()).c_str());
    return;
  }
  state.processed.FileWritten(place, held);
}

// How an option changes an input's bytes on their way into the container, for the line that
// keeps it when it does not come back: a translation, a delimiter the member does not keep, or
// a record format that reads records rather than bytes. Empty when none is known.
std::string OptionChangingInput(const RunContext& ctx) {
  if (ctx.translate != 0 && ctx.translate != static_cast<std::int32_t>(0x80000001u)) {
    const char* table = FindEntryTxt(TranslateMap, ctx.translate);
    std::string option = std::string("translate=") + (table != nullptr ? table : "");
    if (ctx.codeTableName[0] != 0) option += " with codetable=";
    return option + " changed it";
  }
  constexpr std::int32_t kText = 3, kTextStored = 11, kUndefined = 2;
  if (ctx.iRecform == kText || ctx.iRecform == kTextStored) {
    // The member's headers carry the file's attributes, not the delimiter it was read with: a
    // restore by stored names ends each line with the local line end.
    if (ctx.iDelim == 0 || ctx.iDelim == kDelimDefault) return {};
    return "the member keeps its lines, not their delimiter (indelim=" + DelimiterText(ctx.iDelim) +
           "), and a restore by stored names ends them with LF";
  }
  if (ctx.iRecform == kUndefined) return {};
  const char* format = FindEntryTxt(RecFormsMap, ctx.iRecform);
  return format != nullptr ? std::string("informat=") + format + " changed it" : std::string();
}

// A code of the container side that becomes the step's code is reported as such.
void KeepContainerFailure(RunContext& ctx, std::int32_t rc) {
  if (ctx.stepRc != 0 || rc == 0) return;
  ctx.stepRc = rc;
  ReportFileFailure(ctx, rc);
}

}  // namespace

void ReportFileFailure(const RunContext& ctx, std::int32_t rc) {
  const auto code = static_cast<std::uint32_t>(rc);
  const bool container = (code >> 28) == 0xF;
  const char* name = SlotText(container ? ctx.containerName : ctx.inputName);
  MsgPutF("*ERROR* %s\n", *name != '\0' ? ShownName(name).c_str() : (container ? "STDOUT$" : "STDIN$"));
  if ((code & 0x0F000000u) == 0x0F000000u) {
    MsgPutErrorNoInserts(2, container ? kRcWriteError : kRcReadError);
  } else {
    MsgPutErrorNoInserts(2, rc & 0xFFFF);
  }
}

void open_torqin(RunContext*& handle) {
  RunContext& ctx = *handle;
  if (ctx.fileOpen) return;
  ctx.inOpenMode = 0;
  ctx.userExitWord = 0;
  ctx.nameLength = 254;
  ctx.attrLength = 512;
  ctx.recordExitWord = 0;
  if (ctx.streamformat == 1) {
    ctx.iRecform = 18;
  } else if (ctx.streamformat > 1) {
    ctx.iRecform = ctx.streamformat;
  }
  if (ctx.iUserio == 1) ctx.iDevice = 7;
  std::int32_t rc = 0;
  fiopen(ctx.fileSlot, rc, ctx.inOpenMode, ctx.userExitWord, ctx.iClosedisp, ctx.fillPair, "=TORQIN", ctx.nameLength,
         reinterpret_cast<char*>(ctx.inputName + 1), ctx.iOrg, ctx.iRecform, ctx.iRecsize, ctx.iDelim, ctx.exitWord,
         ctx.iBlksize, ctx.exitWord, ctx.iDevice, ctx.attrLength, ctx.attributes, ctx.originPair);
  SetSlotLength(ctx.inputName);
  if (rc == 0) {
    ctx.fileOpen = 1;
    ctx.memberNumber += 1;
    ctx.stepRc = 0;
    // No one may read the input through the container who could not read the input.
    if (RunState* state = CurrentRunState(); state != nullptr && state->container.Active()) {
      state->container.LimitMode(InputPermissions(ctx));
    }
  } else {
    ctx.stepRc = Tagged(kInputTag, rc);
  }
}

void open_komp_torqfile(RunContext*& handle) {
  RunContext& ctx = *handle;
  if (ctx.containerOpen) return;
  std::fill(std::begin(ctx.memberCounts), std::end(ctx.memberCounts), 0);
  std::fill(ctx.containerTotals, ctx.containerTotals + 3, 0);
  ctx.containerListed = 0;
  char* name = reinterpret_cast<char*>(ctx.containerName + 1);
  if (ctx.containerName[0] != 0 && *name != '\0') {
    char full[kTorqMaxPath];
    // A ".." after a link counts from where the link led: it is left to the walk.
    const std::uint32_t n = F_GetWalkedPathName(name, sizeof full, full);
    const bool fits = n > 0 && n <= kRunNameSlot - 6;
    if (fits) {
      std::memcpy(name, full, n + 1);
      SetSlotLength(ctx.containerName);
    }
    // Its folders are made by the gate's walk, each part judged before the next is made.
    torq::TakeGateRefusalReason();
    if (const int error = !fits ? ENAMETOOLONG : torq::GateMakeFolders(F_ExtractFilePath(name)); error != 0) {
      ctx.stepRc = Tagged(0xFF000000u, error & 0xFFFFFF);
      MsgPutSystemError(error);
      if (!ShowGateRefusal(name)) MsgPutF("*ERROR* %s\n", ShownName(name).c_str());
      return;
    }
  }
  // A container file is written under a temporary name and takes its own name when it is
  // closed whole (close_komp_torqfile); with add the old container is copied there first, so
  // a failed or interrupted run leaves it as it was. Standard output, devices and the user
  // I/O exit are written in place.
  char opened[kTorqMaxPath] = {};
  char* written = name;
  RunState* state = CurrentRunState();
  const std::string target(SlotView(ctx.containerName));
  const bool add = ctx.containerOpenMode == 9;
  if (state != nullptr) state->membersBefore = 0;
  torq::Place resolved;
  const int kind = target.empty() ? torq::kGateWrittenInPlace : torq::WrittenPlace(target, resolved);
  // A file this run may write but not replace is written over in place, as a plain open would
  // write it; with add it is refused (Begin says why), since its members would go with a failure.
  if (state != nullptr && ctx.kUserio != 1 && kind != torq::kGateWrittenInPlace && (kind != torq::kGateWrittenOver || add)) {
    // With add, the container stays locked until its copy takes its place: a second run that
    // adds to it waits, then adds to what this one leaves.
    // The input opened before the container is its first source.
    if (const int error = state->container.Begin(resolved, kind, add, InputPermissions(ctx)); error != 0) {
      ctx.stepRc = Tagged(kContainerSystemTag, error & 0xFFFFFF);
      MsgPutSystemError(error);
      if (error != EACCES || !ShowGateRefusal(target)) MsgPutF("*ERROR* %s\n", ShownName(target).c_str());
      return;
    }
    if (add) {
      std::int32_t form = 0;
      std::string where;
      std::int64_t cutAt = -1;
      {
        const CopyProbe probe(state->container.Name(), state->container.Descriptor());
        form = CheckAddedHead(probe);
        if (form == 0) form = CheckAddedForm(ctx, state->container.Descriptor());
        if (form == 0) {
          const ReadbackKey key{{ctx.password, static_cast<std::size_t>(std::clamp(ctx.passwordLength, 0, kRunPasswordMax))}};
          const ContainerReading reading = ReadThrough(probe, probe.Size(), key);
          form = reading.rc;
          where = reading.where;
          cutAt = reading.cutAt;
          state->membersBefore = reading.members;
          if (form == 0) form = CheckAddedCipher(ctx, reading);
        }
      }
      if (form != 0) {
        state->container.Discard();
        if (where.empty()) {
          MsgPutF("*ERROR* %s\n", ShownName(target).c_str());
        } else {
          MsgPutF("*ERROR* %s: %s; nothing is added to it\n", ShownName(target).c_str(), where.c_str());
        }
        ctx.stepRc = form;
        return;
      }
      // The copy only: the container itself stays as it is until the copy takes its place.
      if (cutAt >= 0 && ftruncate(state->container.Descriptor(), static_cast<off_t>(cutAt)) != 0) {
        const int error = errno;
        state->container.Discard();
        ctx.stepRc = Tagged(kContainerSystemTag, error & 0xFFFFFF);
        MsgPutSystemError(error);
        MsgPutF("*ERROR* %s\n", ShownName(target).c_str());
        return;
      }
    }
    std::strncpy(opened, state->container.Name().c_str(), sizeof opened - 1);
    written = opened;
  }
  std::int32_t rc = 0;
  trqopn(ctx.recordHandle, rc, 1, ctx.containerOpenMode, written, ctx.show);
  SetSlotLength(ctx.containerName);
  if (rc != 0) {
    ctx.stepRc = rc;
    return;
  }
  if (ctx.kUserio == 1) ctx.kDevice = 7;
  std::int32_t nameLength = written == name ? 254 : static_cast<std::int32_t>(sizeof opened - 1);
  {
    // The record layer writes the temporary through the descriptor that made it, never by
    // opening its name again.
    const torq::platform::AdoptedFile adopted(opened, written == opened ? state->container.Descriptor() : -1);
    trqopd(ctx.recordHandle, rc, 1, nameLength, written, ctx.kOrg, ctx.kRecform, ctx.kRecsize, ctx.kDelim,
           ctx.trqopdWord, ctx.kBlksize, ctx.kClosedisp, ctx.kDevice);
  }
  SetSlotLength(ctx.containerName);
  if (rc != 0) {
    ctx.stepRc = rc;
    return;
  }
  std::int32_t ignored = 0;
  trqset(ctx.recordHandle, ignored, 2, ctx.secureinfo);
  std::int32_t formatLevel = 2;
  std::int32_t modeWord = ctx.cryptmode | ctx.mode;
  trqopf(ctx.recordHandle, rc, formatLevel, ctx.torqcode, modeWord, ctx.maxbuffer, ctx.header, ctx.maxrecords, nullptr,
         ctx.blkmode, reinterpret_cast<const char*>(ctx.exk20 + 1), reinterpret_cast<const char*>(ctx.exd20 + 1));
  if (rc != 0) {
    ctx.stepRc = rc;
    return;
  }
  ctx.mode = modeWord & 0x0F;
  ctx.cryptmode = modeWord & 0xF0;
  ctx.containerOpen = 1;
  if (ctx.passwordLength != 0) trqpwd(ctx.recordHandle, rc, ctx.passwordLength, ctx.password);
  ctx.stepRc = rc;
}

namespace {
// Whether a name holds a ".." part.
bool HasParentPart(std::string_view name) {
  for (std::size_t from = 0; from <= name.size();) {
    const std::size_t end = std::min(name.find('/', from), name.size());
    if (name.substr(from, end - from) == "..") return true;
    from = end + 1;
  }
  return false;
}
}  // namespace

void put_header(RunContext*& handle) {
  RunContext& ctx = *handle;
  if (Shows(ctx, {kShowAll, kShowStatistic})) msg_komp_torqin(handle);
  if (ctx.header == 0) return;
  const bool exitInUse = ctx.exitProc != nullptr;
  const bool comment = ctx.comment != nullptr && ctx.commentLength > 0;
  std::int32_t follow = 1;
  std::int32_t nameLength = 254;
  if (ctx.fileinfo == 0) {
    nameLength = 0;
    follow = ctx.secureinfo == 1 ? 1 : 0;
  }
  if (comment || exitInUse) follow = 1;
  char stored[kTorqMaxPath] = "";
  const char* input = SlotText(ctx.inputName);
  if (ctx.fileinfo != 0 && *input != '\0') {
    // A ".." after a link counts from where the link led, not from the text before it: such a
    // name is stored as the file read, the folder the walk reached joined with the last part.
    const std::string reached = HasParentPart(input) ? torq::ReachedName(input) : std::string();
    if (!reached.empty() && reached.size() < sizeof stored) {
      std::memcpy(stored, reached.c_str(), reached.size() + 1);
    } else {
      const std::uint32_t n = F_GetFullPathName(input, sizeof stored, stored, nullptr);
      if (n == 0 || n >= sizeof stored) std::strncpy(stored, input, sizeof stored - 1);
    }
    if (ctx.nopath == 1) std::memmove(stored, F_ExtractFileName(stored), std::strlen(F_ExtractFileName(stored)) + 1);
  }
  nameLength = ctx.fileinfo == 0 ? 0 : static_cast<std::int32_t>(std::min<std::size_t>(std::strlen(stored), 254));
  stored[nameLength] = '\0';
  std::int32_t rc = 0;
  trqphd(ctx.recordHandle, rc, nameLength, stored, ctx.iOrg, ctx.iRecform, ctx.iRecsize, &ctx.iDelim, &ctx.exitWord,
         ctx.iBlksize, &ctx.exitWord, ctx.originPair, follow);
  if (rc == 0 && follow != 0) {
    if (ctx.secureinfo != 1 && !exitInUse && !comment) follow = 0;
    trqpsh(ctx.recordHandle, rc, ctx.attrLength, ctx.attributes, follow);
  }
  if (rc == 0 && follow != 0) {
    if (exitInUse) {
      trqpuh(ctx.recordHandle, rc, ctx.keyLength, ctx.keyBuffer);
    } else {
      std::int32_t length = comment ? ctx.commentLength : 0;
      trqpuh(ctx.recordHandle, rc, length, reinterpret_cast<const std::uint8_t*>(ctx.comment));
      ctx.commentLength = 0;
    }
  }
  ctx.stepRc = rc;
}

void komp_file(RunContext*& handle) {
  RunContext& ctx = *handle;
  const bool recordLengthGiven = ctx.iRecsize > 0;
  std::int32_t size = recordLengthGiven ? std::max<std::int32_t>(ctx.iRecsize, kRunRecordSize) : kDefaultRecordBuffer;
  ReleaseRecordBuffer(ctx);
  if (size > static_cast<std::int32_t>(kRunRecordSize)) {
    ctx.recordBuffer = static_cast<std::uint8_t*>(rmHeapAlloc(static_cast<std::uint32_t>(size)));
    if (ctx.recordBuffer == nullptr) {
      ctx.stepRc = -1;
      return;
    }
  } else {
    ctx.recordBuffer = ctx.builtinRecord;
  }
  ctx.recordBufferSize = size;
  const bool relative = ctx.iOrg == 2;
  const std::uint8_t* table = ctx.translate != 0 && ctx.translate != static_cast<std::int32_t>(0x80000001u) ? ctx.codeTable : nullptr;
  bool lastWithoutDelimiter = false;
  bool readFailed = false;
  // Plain records go in runs, in place from the input's buffer into the matrix; whatever a run
  // leaves (the edges of the file, translation, gaps) takes the record-by-record road.
  const bool runs = table == nullptr && !relative;
  std::array<RecordRef, 256> run;
  std::int32_t rc = 0;
  while (rc == 0) {
    if (runs) {
      std::int32_t count = 0;
      FioGetRun(ctx.fileSlot, rc, ctx.recordBufferSize, run.data(), static_cast<std::int32_t>(run.size()), count);
      if (rc != 0) {
        readFailed = rc != 2;
        break;
      }
      if (count > 0) {
        std::int32_t taken = 0;
        TrqPutRun(ctx.recordHandle, rc, run.data(), count, taken);
        continue;
      }
    }
    std::int32_t length = 0;
    fioget(ctx.fileSlot, rc, length, ctx.recordBuffer, ctx.recordBufferSize);
    if (rc == 105) {
      lastWithoutDelimiter = true;
      rc = 0;
    }
    if (relative && rc == 3) {
      ctx.gapCount += 1;
      rc = 0;
      continue;
    }
    if (rc != 0) {
      readFailed = rc != 2;
      break;
    }
    if (ctx.gapCount > 0) {
      trqpos(ctx.recordHandle, rc, ctx.gapCount);
      ctx.gapCount = 0;
      if (rc != 0) break;
    }
    if (table != nullptr) {
      for (std::int32_t i = 0; i < length; ++i) ctx.recordBuffer[i] = table[ctx.recordBuffer[i]];
    }
    trqput(ctx.recordHandle, rc, length, ctx.recordBuffer);
  }
  if (readFailed) rc = Tagged(kInputTag, rc);
  if (rc == 2 && lastWithoutDelimiter) {
    rc = 105;
    // The restore ends the last line as every other: the container does not hold the input as it is.
    if (RunState* state = CurrentRunState()) {
      state->inputInexact = "the container does not hold it byte for byte (its last line has no line end)";
    }
  }
  ctx.stepRc = rc;
}

void flush_komp_torqfile(RunContext*& handle) {
  RunContext& ctx = *handle;
  std::int32_t previous[3] = {ctx.containerTotals[0], ctx.containerTotals[1], ctx.containerTotals[2]};
  std::uint32_t t[6] = {};
  std::int32_t rc = 0;
  trqflu(ctx.recordHandle, rc, t[0], t[1], t[2], t[3], t[4], t[5]);
  if (rc == 0) {
    for (int i = 0; i < 6; ++i) ctx.containerTotals[i] = static_cast<std::int32_t>(t[i]);
  }
  KeepContainerFailure(ctx, rc);
  TwoPartDifference(ctx.containerTotals, previous, ctx.memberCounts);
}

void close_torqin(RunContext*& handle) {
  RunContext& ctx = *handle;
  if (!ctx.fileOpen) return;
  std::int32_t rc = 0;
  if (ctx.gapCount > 0 && ctx.recordHandle != nullptr) {
    trqpos(ctx.recordHandle, rc, ctx.gapCount);
    KeepFirst(ctx, rc);
  }
  ctx.gapCount = 0;
  // What was read is taken down before the close, for indelete: an input that changed since
  // it was opened is not deleted. One the run failed on is taken down too, to be named as kept.
  if (RunState* state = CurrentRunState(); state != nullptr) {
    TBasicIo* const io = FioBasicHandle(ctx.fileSlot);
    state->processed.AddInput(SlotText(ctx.inputName), BasicHandle(io), BasicOpenedState(io),
                              ContainerFileOf(ctx, *state), state->inputInexact,
                              state->membersBefore + ctx.memberNumber, OptionChangingInput(ctx), ctx.stepRc == 0);
  }
  if (RunState* state = CurrentRunState()) state->inputInexact = nullptr;
  fiocls(ctx.fileSlot, rc);
  if (rc != 0) {
    KeepFirst(ctx, Tagged(kInputTag, rc));
    if (RunState* state = CurrentRunState(); state != nullptr && !state->processed.files.empty()) {
      state->processed.files.pop_back();
    }
  }
  ReleaseRecordBuffer(ctx);
  if (Shows(ctx, {kShowAll, kShowStatistic})) stat_unkomp(handle, ctx.memberCounts[0], ctx.memberCounts[1], ctx.memberCounts[2]);
  ctx.fileOpen = 0;
}

void close_komp_torqfile(RunContext*& handle) {
  RunContext& ctx = *handle;
  if (!ctx.containerOpen) {
    ReleaseHalfOpenContainer(ctx);
    // A container whose open failed was never whole.
    if (RunState* state = CurrentRunState(); state != nullptr) state->container.Discard();
    return;
  }
  std::int32_t rc = 0;
  if (ctx.gapCount > 0) {
    trqpos(ctx.recordHandle, rc, ctx.gapCount);
    KeepFirst(ctx, rc);
  }
  ctx.memberNumber = 0;
  RunState* state = CurrentRunState();
  torq::Place place;
  const int held = state != nullptr ? HoldContainerFile(ctx, *state, place) : -1;
  std::uint32_t u[3] = {}, c[3] = {};
  trqcls(ctx.recordHandle, rc, ctx.coderCloseWord, u[0], u[1], u[2], c[0], c[1], c[2]);
  for (int i = 0; i < 3; ++i) {
    ctx.uncompressedTotals[i] = static_cast<std::int32_t>(u[i]);
    ctx.compressedTotals[i] = static_cast<std::int32_t>(c[i]);
  }
  KeepContainerFailure(ctx, rc);
  if (Shows(ctx, {kShowAll, kShowStatistic})) {
    msg_komp_torqfile(handle);
    stat_komp(handle, ctx.compressedTotals[0], ctx.compressedTotals[1], ctx.compressedTotals[2]);
  }
  ctx.containerOpen = 0;
  if (state != nullptr) FinishContainerFile(ctx, *state);
  if (held >= 0) {
    NoteContainerWritten(ctx, *state, held, place);
    close(held);
  }
}

void rec_form_delim(RunContext*& handle) {
  RunContext& ctx = *handle;
  if (ctx.attrLength < 1 || ctx.attrLength > 4) return;
  FormatFromAttributes({ctx.attributes, static_cast<std::size_t>(ctx.attrLength)}, ctx.originPair, ctx.iRecform,
                       ctx.iDelim);
  if (ctx.attrLength > 1 && ctx.iRecform == 216) {
    ctx.delimPadPair[0] = ctx.attributes[1];
    ctx.delimPadPair[1] = 1;
  }
}
