#include <fcntl.h>

#include "support/build_stamp.h"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cmp/record_interface.h"
#include "fio/buffered_file_api.h"
#include "fio/fio.h"
#include "support/heap.h"
#include "support/message_output.h"
#include "support/files/name_gate.h"
#include "support/paths.h"
#include "support/platform/file_io.h"
#include "support/sysinfo.h"
#include "torqup/key_exit.h"
#include "torqup/listing_maps.h"
#include "torqup/listings.h"
#include "torqup/member_format.h"
#include "torqup/output_names.h"
#include "support/files/replace_output.h"
#include "torqup/run_files.h"
#include "torqup/run_state.h"
#include "support/shown_names.h"
#include "torqup/steps.h"
#include "support/files/temporary_files.h"
#include "torqup/two_part_counts.h"
#include "torqup/written_as_stored.h"

TORQ_BUILD_STAMP("TorqDeko")

namespace {

constexpr std::uint32_t kOutputTag = 0xA0000000u;
constexpr std::int32_t kWorkBufferSize = 32767;

void ReportContainerError(const RunContext& ctx, std::int32_t rc) {
  if (ctx.show == kShowNone) return;
  MsgListF("%s\n", Banner(11, 0, 0));
  MsgPut(1129, ShownSlot(ctx.containerName).c_str());
  MsgPutReturnCode(rc);
}

// A container that cannot be read on is named, with where it goes wrong (WhereContainerStops).
// The code stays the record layer's; codes that say nothing about the container's blocks have
// their own lines.
void ReportContainerDamage(const RunContext& ctx, std::int32_t rc) {
  constexpr std::int32_t kBadFormat = 11, kUnexpectedEnd = 13, kBadChecksum = 14, kBadData = 50,
                         kBadCheckLetter = 74;
  if (ctx.show == kShowNone) return;
  if (rc != kBadFormat && rc != kUnexpectedEnd && rc != kBadChecksum && rc != kBadData && rc != kBadCheckLetter) return;
  std::string member = "member " + std::to_string(ctx.memberNumber);
  if (!SlotView(ctx.memberName).empty()) member += " (" + ShownSlot(ctx.memberName) + ")";
  const struct stat* opened = TrqOpenedState(ctx.recordHandle);
  const std::int64_t size = opened != nullptr && S_ISREG(opened->st_mode) ? opened->st_size : -1;
  MsgPutF("*ERROR* %s: %s\n", ctx.containerName[0] != 0 ? ShownSlot(ctx.containerName).c_str() : "STDIN$",
          WhereContainerStops(ctx.recordHandle, rc, size, member).c_str());
}

// The listing shows each member's own method and crypt mode.
void ShowMemberMode(RunContext& ctx, std::int32_t modeWord) {
  ctx.mode = modeWord & 0x0F;
  ctx.cryptmode = modeWord & 0xF0;
}

// A record length or block size as the record layer reads it: the not-given marker is none,
// a negative value counts by its size.
std::uint32_t AsRecordLayerReads(std::int32_t value) {
  if (value == kNotGiven || value == INT32_MIN) return 0;
  return value < 0 ? static_cast<std::uint32_t>(-value) : static_cast<std::uint32_t>(value);
}

// No record format holds a record longer than a matrix carries (65,536 bytes) or a block larger
// than the record layer moves at once. A member header that says more is damaged, and must
// not size the output's buffers.
bool RecordSizesFit(std::int32_t recordLength, std::int32_t blockSize) {
  constexpr std::uint32_t kLongestRecord = 65536;
  return AsRecordLayerReads(recordLength) <= kLongestRecord && AsRecordLayerReads(blockSize) <= kIoPieceSize;
}

// Takes back an output that was not written whole: its temporary file goes, and a target
// appended to in place is cut back to what stood there before (or removed when the open made it).
void DiscardOutput(RunState& state) {
  state.output.Discard();
  if (state.keptLength >= 0 && !state.appendedName.empty()) {
    const torq::Place& appended = state.appendLock.Locked();
    if (state.targetCreated) {
      if (state.appendLock.Names()) appended.Remove();
    } else if (ftruncate(state.appendLock.Descriptor(), static_cast<off_t>(state.keptLength)) != 0) {
      MsgPutSystemError(errno);
    }
    ReleaseRegistered(state.appendLock.Descriptor());
  }
  state.appendLock.Release();
  state.appendedName.clear();
  state.keptLength = -1;
  state.targetCreated = false;
}

// An output that cannot be opened: the code tagged with its origin, the name the user gave and
// the reason.
void OutputOpenFailed(RunContext& ctx, const std::string& target, std::int32_t rc) {
  ctx.stepRc = Tagged(kOutputTag, rc);
  MsgPut(2013, ShownName(target).c_str());
  MsgPutReturnCode(rc);
  // A rule of the name gate says which.
  if ((rc & 0x0FFFFFFF) == (0x0F000000 | EACCES)) ShowGateRefusal(target);
}

// An output write that failed names the output, once for the output; its code stays as the
// record layer gave it.
void ReportOutputFailure(const RunContext& ctx) {
  RunState* state = CurrentRunState();
  if (state != nullptr && state->outputNamed) return;
  if (state != nullptr) state->outputNamed = true;
  MsgPut(2013, ShownSlot(ctx.outputName).c_str());
}

// Prepares the output of `target` in the run state: a regular file (or a new name) is written
// under a temporary name, or appended to in place under a lock; anything else is written as it
// is. An append that goes on into the file it appended to for an earlier container keeps its
// lock: the run holds it from its first member to its end. The name fiopen opens, or an errno
// value.
int PrepareOutput(RunState& state, const std::string& target, torq::Place place, int kind,
                  const std::optional<FileId>& found, bool append, std::string& opened) {
  state.targetName = target;
  state.outputFile.reset();
  state.outputPlace.Reset();
  state.output.Discard();
  state.appendedName.clear();
  state.keptLength = -1;
  state.targetCreated = false;
  state.outputFailed = false;
  state.placedFile.reset();
  opened = target;
  const bool appendable = append && (kind == 0 || kind == torq::kGateWrittenOver);
  // An append that goes on into the file it appended to for an earlier container keeps its lock.
  if (!appendable || !state.appendLock.Names(place)) state.appendLock.Release();
  if (kind > 0) return kind;
  // Written as it is: what cannot be replaced whole, unless it is appended to (under the lock).
  // Opened through the folder the gate walked to.
  if (place.Held() && (kind == torq::kGateWrittenInPlace || (kind == torq::kGateWrittenOver && !append))) {
    opened = torq::PlaceSpelling(place);
  }
  if (kind == torq::kGateWrittenInPlace) return 0;
  if (kind == torq::kGateWrittenOver && !append) {
    // A regular file all the same, known by what its place holds: what it held goes.
    state.outputFile = place.Id();
    state.outputPlace = std::move(place);
    if (state.outputFile) state.processed.OutputReplaced(*state.outputFile);
    return 0;
  }
  if (!append) {
    const std::optional<FileId> old = found;
    if (const int error = state.output.Begin(place, kind, false); error != 0) return error;
    state.output.LimitMode(state.containerPermissions);
    // The run's own earlier output, replaced, grants no more than the new file's sources.
    if (old && state.processed.written.contains(*old)) {
      const auto kept = state.keptModes.find(*old);
      state.output.ReplacesOwnOutput(*old, kept != state.keptModes.end() ? std::optional<mode_t>(kept->second)
                                                                          : std::nullopt);
    }
    opened = state.output.Name();
    state.outputPlace = std::move(place);
    // The new file keeps its inode when it takes the target's place.
    state.outputFile = state.output.File();
    // What the file in place held (members restored earlier in this run) goes when it is
    // replaced, under whatever name it was written.
    if (old) state.processed.OutputReplaced(*old);
    return 0;
  }
  // Another run appending to the same file waits for this one, then appends behind it.
  bool created = false;
  if (state.appendLock.Descriptor() < 0) {
    if (const int error = state.appendLock.Acquire(place, LockOpen::kAppend, created, state.containerPermissions);
        error != 0) {
      return error;
    }
  }
  const int fd = state.appendLock.Descriptor();
  struct stat now {};
  if (fstat(fd, &now) != 0) {
    const int error = errno;
    state.appendLock.Release();
    return error;
  }
  // What another program did to it since this run last wrote it is seen.
  state.processed.OutputReopened(now);
  // A file this run wrote grants no bit that a source of what it now holds lacks.
  if (!created && state.processed.written.contains(IdOf(now)) &&
      (now.st_mode & 07777 & ~state.containerPermissions) != 0) {
    if (fchmod(fd, now.st_mode & 07777 & state.containerPermissions) != 0) {
      const int error = errno;
      state.appendLock.Release();
      return error;
    }
  }
  state.appendedName = place.Shown();
  state.outputPlace = std::move(place);
  state.outputFile = IdOf(now);
  state.keptLength = created ? 0 : static_cast<std::int64_t>(now.st_size);
  state.targetCreated = created;
  // A file the lock made is registered already, from the moment it existed.
  if (!created) {
    const torq::Place& locked = state.appendLock.Locked();
    RegisterAppendedAt(locked.Folder(), locked.Leaf(), fd, state.keptLength, false);
  }
  opened = state.appendedName;
  return 0;
}

}  // namespace

std::string WhereContainerStops(RecordHandle* handle, std::int32_t rc, std::int64_t size, const std::string& member) {
  constexpr std::int32_t kBadChecksum = 14, kBadCheckLetter = 74;
  TrqReadPlace place;
  if (!TrqReadPlaceOf(handle, place)) return "cannot be read on";
  // A stream ends where the reading stopped.
  const bool atEnd = size < 0 || place.readEnd >= size;
  const std::int64_t behind = size >= 0 && place.wholeEnd >= 0 && place.wholeEnd <= size ? size - place.wholeEnd : 0;
  const bool checkFailed = rc == kBadChecksum || rc == kBadCheckLetter;
  // A block asked for behind whole members that cannot be taken: whatever follows is no member.
  if (place.betweenRecords && place.blockFailed && behind > 0 && (!checkFailed || atEnd)) {
    return "holds " + std::to_string(behind) + (behind == 1 ? " byte" : " bytes") + " behind its last whole member";
  }
  if (checkFailed) return member + " is damaged: a block fails its check";
  if (!atEnd && place.blockFailed) return member + " is damaged: a block cannot be read";
  return std::string(place.blockFailed ? "ends inside a block of " : "ends inside ") + member +
         ": the file is cut or damaged";
}

void open_deko_torqfile(RunContext*& handle) {
  RunContext& ctx = *handle;
  if (ctx.containerOpen) return;
  if (RunState* state = CurrentRunState()) state->currentContainer = state->processed.BeginContainer();
  ctx.containerListed = 0;
  ctx.outOpenMode = ctx.append == 1 ? 9 : 1;
  ctx.userExitWord = 0;
  ctx.nameLength = 254;
  ctx.attrLength = 0;
  ctx.maxrecords = 0;
  ctx.recordExitWord = 0;
  std::fill(std::begin(ctx.memberCounts), std::end(ctx.memberCounts), 0);
  ctx.memberNumber = 0;
  char* name = reinterpret_cast<char*>(ctx.containerName + 1);
  std::int32_t rc = 0;
  trqopn(ctx.recordHandle, rc, 1, ctx.containerOpenMode, name, ctx.show);
  if (rc != 0 && rc != 2) {
    ctx.stepRc = rc;
    return;
  }
  std::int32_t word = 254;
  if (ctx.kUserio == 1) ctx.kDevice = 7;
  trqopd(ctx.recordHandle, rc, 1, word, name, ctx.kOrg, ctx.kRecform, ctx.kRecsize, ctx.kDelim, ctx.trqopdWord,
         ctx.kBlksize, ctx.kClosedisp, ctx.kDevice);
  if (rc != 0 && rc != 2) {
    ReportContainerError(ctx, rc);
    ctx.stepRc = rc;
    return;
  }
  SetSlotLength(ctx.containerName);
  std::int32_t modeWord = ctx.mode | ctx.cryptmode;
  trqopf(ctx.recordHandle, rc, word, ctx.torqcode, modeWord, ctx.maxbuffer, ctx.header, ctx.maxrecords, nullptr,
         ctx.blkmode, reinterpret_cast<const char*>(ctx.exk20 + 1), reinterpret_cast<const char*>(ctx.exd20 + 1));
  if (rc != 0 && rc != 2) {
    ReportContainerError(ctx, rc);
    ctx.stepRc = rc;
    return;
  }
  ctx.cryptmode = modeWord & 0xF0;
  ctx.mode = modeWord & 0x0F;
  ctx.containerOpen = 1;
  if (RunState* state = CurrentRunState()) {
    // No one may read a member through its output who could not read the container.
    const struct stat* opened = TrqOpenedState(ctx.recordHandle);
    state->containerPermissions = opened != nullptr && S_ISREG(opened->st_mode) ? opened->st_mode & 0777 : 0666;
    // Also a container that came into being after the run began: no output may replace it.
    state->containerFiles.HoldDescriptor(TrqFileDescriptor(ctx.recordHandle));
    // As it was opened, for delete: a container changed since is kept.
    state->processed.ContainerOpened(state->currentContainer, std::string(SlotView(ctx.containerName)),
                                     TrqFileDescriptor(ctx.recordHandle), TrqOpenedState(ctx.recordHandle),
                                     ctx.show == kShowAttributes);
  }
  ctx.userHeaderLength = kWorkBufferSize;
  std::int32_t headerRc = 0;
  trqguh(ctx.recordHandle, headerRc, ctx.userHeaderLength, ctx.workBuffer);
  if (headerRc != 0 || ctx.userHeaderLength < 0 || ctx.userHeaderLength > kWorkBufferSize) ctx.userHeaderLength = 0;
  rc = 0;
  if (ctx.exitProc != nullptr) {
    rc = KmExitDecompress(ctx);
    if (rc != 0) {
      ctx.stepRc = rc;
      return;
    }
  } else if (ctx.userHeaderLength > 0) {
    if (ctx.comment != nullptr && ctx.commentLength > 0) {
      MsgPutText(ctx.comment, std::min(ctx.commentLength, 50));
      MsgListF("%s\n", Banner(11, 0, 0));
    }
    rmHeapFree0(&ctx.comment);
    ctx.comment = static_cast<char*>(rmHeapAlloc(static_cast<std::uint32_t>(ctx.userHeaderLength) + 1));
    if (ctx.comment == nullptr) {
      MsgPutSystemError(-1);
      ctx.commentLength = 0;
      ctx.stepRc = -1;
      return;
    }
    std::memcpy(ctx.comment, ctx.workBuffer, static_cast<std::size_t>(ctx.userHeaderLength));
    ctx.commentLength = ctx.userHeaderLength;
  }
  if (ctx.cryptmode != 0 && Shows(ctx, {kShowAll, kShowAttributes, kShowStatistic})) {
    MsgPut(2004, FindEntryTxt(CryptMap, ctx.cryptmode));
  }
  if (ctx.passwordLength != 0) trqpwd(ctx.recordHandle, rc, ctx.passwordLength, ctx.password);
  ctx.stepRc = rc;
}

void get_header(RunContext*& handle) {
  RunContext& ctx = *handle;
  ctx.memberNumber += 1;
  if (RunState* state = CurrentRunState()) state->firstRecordRead = false;
  if (ctx.header != 1 && ctx.show != kShowAll && ctx.show != kShowAttributes) return;
  // The attribute listing goes through every member of the container here.
  const bool listing = ctx.show == kShowAttributes;
  // The ModeWord of the header record that began the member: for a member without file header
  // the matrix read last (at the open, the container's first).
  std::int32_t startMode = ctx.mode | ctx.cryptmode;
  std::int32_t rc = 0;
  for (;;) {
    std::memset(ctx.memberName, 0, sizeof ctx.memberName);
    ctx.nameLength = 254;
    ctx.recordExitWord = 0;
    trqghd(ctx.recordHandle, rc, ctx.nameLength, reinterpret_cast<char*>(ctx.memberName + 1), ctx.iOrg, ctx.iRecform,
           ctx.iRecsize, &ctx.iDelim, &ctx.exitWord, ctx.iBlksize, &ctx.exitWord, ctx.originPair);
    ctx.memberName[kRunNameSlot - 1] = 0;
    SetSlotLength(ctx.memberName);
    if (rc == 0 && SystemHeaderExpected(ctx.originPair)) {
      ctx.attrLength = static_cast<std::int32_t>(kRunAttrSize);
      trqgsh(ctx.recordHandle, rc, ctx.attrLength, ctx.attributes);
      if (rc == 0) {
        ctx.attrLength = std::clamp<std::int32_t>(ctx.attrLength, 0, static_cast<std::int32_t>(kRunAttrSize));
        ctx.iDelim = 0;
        rec_form_delim(handle);
      } else if (rc == 9) {
        rc = 0;
      }
    }
    if (!listing) break;
    // A member without file header (written with noheader) is listed without a name.
    const bool withoutHeader = rc == 9;
    if (withoutHeader) {
      rc = 0;
      ctx.iOrg = ctx.iRecform = -1;  // not known: not listed
      ctx.iRecsize = 0;
      ctx.originPair[0] = ctx.originPair[1] = 0;
    }
    if (rc != 0 && rc != 2) break;
    std::int32_t kind = 0, modeWord = 0;
    if (!withoutHeader) {
      // The next header record is the member's first matrix, which carries the member's own
      // method; the rest of the member is passed over. A file header there begins the next
      // member at once (a member without records).
      trqrdblh(ctx.recordHandle, rc, kind, modeWord);
      if (rc == 0 || rc == 2) startMode = modeWord;
      ShowMemberMode(ctx, startMode);
      msg_deko_torqin(handle);
      if (rc == 0 && kind != 1) trqpos(ctx.recordHandle, rc, kTrqNextMember);
    } else {
      // Its first matrix has been read already. Its further matrices are passed over up to the
      // next member: one marked as a member's start, one with a file header, or the end.
      ShowMemberMode(ctx, startMode);
      msg_deko_torqin(handle);
      do {
        trqrdblh(ctx.recordHandle, rc, kind, modeWord);
      } while (rc == 0 && kind == 0);
      startMode = modeWord;
    }
    if (rc != 0) {
      if (rc == 7) rc = 29;
      break;
    }
    ctx.memberNumber += 1;
  }
  // The listing ends at the end of the container.
  if (listing && rc == 2) rc = 0;
  ReportContainerDamage(ctx, rc);
  ctx.stepRc = rc;
}

void open_torqout(RunContext*& handle) {
  RunContext& ctx = *handle;
  if (ctx.fileOpen) return;
  if (ctx.oUserio == 1) ctx.oDevice = 7;
  if (ctx.streamformat > 1) ctx.oRecform = ctx.streamformat;
  const std::string target(SlotView(ctx.outputName));
  if (!RecordSizesFit(ctx.oRecsize, ctx.oBlksize)) {
    OutputOpenFailed(ctx, target, kFioLengthError);
    return;
  }
  RunState* state = CurrentRunState();
  if (state != nullptr) state->outputNamed = false;
  const std::int32_t openMode = ctx.outOpenMode;
  torq::TakeGateRefusalReason();
  // The output's place, walked once (a name from a container beneath the output folder): every
  // later step acts within the folder reached; messages keep the name as the user knows it.
  torq::Place place;
  int kind = torq::kGateWrittenInPlace;
  std::optional<FileId> found;  // the file at the place as it was walked
  if (ctx.oDevice != 7 && !target.empty()) {
    if (state != nullptr && state->walkedName == target && state->walkedPlace.Held()) {
      // Walked already, to see whether it holds another member.
      place = std::move(state->walkedPlace);
      kind = state->walkedKind;
      found = state->walkedFile;
    } else {
      struct stat info {};
      kind = torq::OutputPlace(target, place, &info);
      if (info.st_ino != 0) found = IdOf(info);
    }
  }
  if (state != nullptr) {
    state->walkedName.clear();
    state->walkedPlace.Reset();
  }
  if (kind > 0) {
    OutputOpenFailed(ctx, target, static_cast<std::int32_t>(0x0F000000u | (kind & 0xFFFFFF)));
    return;
  }
  std::string opened = target;
  torq::Place named = place;
  named.SetShown(target);
  if (state != nullptr && found && (state->containerFiles.Contains(*found) || RefusedAsRunFile(named, *found))) {
    ctx.stepRc = kRcSameFile;
    MsgPut(2013, ShownName(target).c_str());
    MsgPutErrorNoInserts(2, kRcSameFile);
    return;
  }
  if (state != nullptr && ctx.oDevice != 7) {
    // Each output is written under a temporary name and replaces what stood there only when
    // whole; appending writes in place and can be cut back. Standard output, devices and the
    // user I/O exit are written as they come.
    if (const int error = PrepareOutput(*state, target, std::move(place), kind, found, openMode == kOpenAppend, opened);
        error != 0) {
      OutputOpenFailed(ctx, target, static_cast<std::int32_t>(0x0F000000u | (error & 0xFFFFFF)));
      return;
    }
    state->targetName = target;
  }
  // The temporary name may be longer than a name slot: it is passed whole, never cut.
  std::vector<char> name(std::max(opened.size() + 1, kRunNameSlot), '\0');
  std::memcpy(name.data(), opened.c_str(), opened.size());
  std::uint8_t scratchOrigin[2] = {};
  ctx.nameLength = 254;
  std::int32_t rc = 0;
  {
    // The record layer writes the file this run made or locked through the descriptor held,
    // never by opening its name again.
    const int held = state == nullptr             ? -1
                     : state->output.Active()     ? state->output.Descriptor()
                     : state->keptLength >= 0     ? state->appendLock.Descriptor()
                                                  : -1;
    const torq::platform::AdoptedFile adopted(opened.c_str(), held);
    fiopen(ctx.fileSlot, rc, openMode, ctx.userExitWord, ctx.oClosedisp, ctx.fillPair, "=TORQOUT", ctx.nameLength,
           name.data(), ctx.oOrg, ctx.oRecform, ctx.oRecsize, ctx.oDelim, ctx.exitWord, ctx.oBlksize, ctx.exitWord,
           ctx.oDevice, ctx.attrLength, ctx.attributes, scratchOrigin);
  }
  if (rc != 0) {
    if (state != nullptr) DiscardOutput(*state);
    OutputOpenFailed(ctx, target, rc);
    return;
  }
  ctx.fileOpen = 1;
}

void deko_file(RunContext*& handle) {
  RunContext& ctx = *handle;
  RunState* state = CurrentRunState();
  const std::uint8_t* table =
      ctx.translate > 0 && ctx.translate != static_cast<std::int32_t>(0x80000001u) ? ctx.codeTable : nullptr;
  const bool trim = ctx.suppress == 1 && (ctx.oRecform == 3 || ctx.oRecform == 11 || ctx.oRecform == 12);
  std::vector<std::uint8_t> local;
  std::vector<std::uint8_t>& copy = state != nullptr ? state->translated : local;
  bool firstRead = state != nullptr ? state->firstRecordRead : false;
  bool cut = false;
  // Plain records go in runs, in place from the matrix into the output's buffer; whatever a
  // run leaves (a new matrix or member, gaps, translation, padded or cut records) takes the
  // record-by-record road.
  std::array<RecordRef, 256> run;
  std::int32_t rc = 0;
  for (;;) {
    if (firstRead && table == nullptr) {
      std::int32_t count = 0, done = 0;
      TrqGetRun(ctx.recordHandle, rc, run.data(), static_cast<std::int32_t>(run.size()), count);
      if (rc != 0) {
        ReportContainerDamage(ctx, rc);
        break;
      }
      if (trim) {
        for (std::int32_t i = 0; i < count; ++i) {
          RecordRef& r = run[static_cast<std::size_t>(i)];
          while (r.length > 0 && r.data[r.length - 1] == static_cast<std::uint8_t>(ctx.trimchar)) --r.length;
        }
      }
      // A record the run does not write goes through fioput, and the run goes on behind it.
      while (rc == 0 && done < count) {
        std::int32_t written = 0;
        FioPutRun(ctx.fileSlot, rc, run.data() + done, count - done, written);
        done += written;
        if (rc != 0 || done == count) break;
        const RecordRef& r = run[static_cast<std::size_t>(done++)];
        std::uint8_t empty = 0;
        std::int32_t length = r.length;
        fioput(ctx.fileSlot, rc, length, r.data != nullptr ? const_cast<std::uint8_t*>(r.data) : &empty);
        if (rc == 4 || (rc == 111 && ctx.cut == 1)) {
          if (ctx.warning == 0) ctx.warning = rc;
          cut = cut || rc == 111;
          rc = 0;
        }
      }
      if (rc != 0) {
        ReportOutputFailure(ctx);
        break;
      }
      if (count > 0) continue;
    }
    std::int32_t length = 0;
    std::uint8_t* record = nullptr;
    TrqGetRecord(ctx.recordHandle, rc, length, record);
    if (!firstRead) {
      firstRead = true;
      std::int32_t modeRc = 0, modeWord = 0;
      trqrdmod(ctx.recordHandle, modeRc, modeWord);
      if (modeRc == 0 && modeWord != 0) ctx.mode = modeWord & 0x0F;
    }
    if (rc == 3) continue;
    if (rc == 7) {
      rc = 29;
      break;
    }
    if (rc != 0) {
      ReportContainerDamage(ctx, rc);
      break;
    }
    if (length < 0 || (length > 0 && record == nullptr)) {
      rc = 11;
      break;
    }
    if (trim) {
      while (length > 0 && record[length - 1] == static_cast<std::uint8_t>(ctx.trimchar)) --length;
    }
    if (table != nullptr || trim) {
      copy.assign(record, record + length);
      if (table != nullptr) {
        for (std::uint8_t& b : copy) b = table[b];
      }
      record = copy.data();
    }
    std::uint8_t empty = 0;
    fioput(ctx.fileSlot, rc, length, record != nullptr ? record : &empty);
    if (rc == 4 || (rc == 111 && ctx.cut == 1)) {
      if (ctx.warning == 0) ctx.warning = rc;
      cut = cut || rc == 111;
      rc = 0;
      continue;
    }
    if (rc != 0) {
      ReportOutputFailure(ctx);
      break;
    }
  }
  if (state != nullptr) {
    state->firstRecordRead = firstRead;
    // A member counter out of step (351) is found in the next member's security header, after
    // this member ended with its trailer checked: its output is whole.
    if (rc != 2 && rc != 6 && rc != kNextMemberOutOfStep) state->outputFailed = true;
    if (rc == 2 || rc == 6) {
      // A member whose records were cut is in the output, but not whole.
      if (cut) state->processed.RecordsCut(state->currentContainer);
      state->processed.MemberRestored(state->currentContainer, state->outputFile,
                                      ctx.kDelete == 1 ? WrittenOtherwise(ctx, trim, table != nullptr) : std::string());
    }
  }
  std::uint32_t t[6] = {};
  std::int32_t flushRc = 0;
  trqflu(ctx.recordHandle, flushRc, t[0], t[1], t[2], t[3], t[4], t[5]);
  if (flushRc == 0) {
    ctx.containerTotals[3] = static_cast<std::int32_t>(t[0]);
    ctx.containerTotals[4] = static_cast<std::int32_t>(t[1]);
    ctx.containerTotals[5] = static_cast<std::int32_t>(t[2]);
    ctx.containerTotals[0] = static_cast<std::int32_t>(t[3]);
    ctx.containerTotals[1] = static_cast<std::int32_t>(t[4]);
    ctx.containerTotals[2] = static_cast<std::int32_t>(t[5]);
    // The output's running counts grow by this member's records and bytes.
    TwoPartAccumulate(ctx.uncompressedTotals, ctx.containerTotals + 3, ctx.memberCounts);
    std::copy(ctx.containerTotals + 3, ctx.containerTotals + 6, ctx.memberCounts);
  } else if (rc == 0) {
    rc = flushRc;
  }
  ctx.stepRc = rc;
}

void close_torqout(RunContext*& handle) {
  RunContext& ctx = *handle;
  if (!ctx.fileOpen) return;
  if (Shows(ctx, {kShowAll, kShowStatistic})) msg_deko_torqout(handle);
  ctx.gapCount = 0;
  std::int32_t rc = 0;
  RunState* const running = CurrentRunState();
  // The output file, held past its close: the state the run leaves it in is what a delete checks
  // at the end. A new file is held by its temporary's own descriptor, handed over as it is put in
  // place; a file written in place or appended to by a copy taken now.
  const bool handedOver = running != nullptr && running->outputFile && running->output.Active();
  int kept = running != nullptr && running->outputFile && !handedOver
                       ? fcntl(BasicHandle(FioBasicHandle(ctx.fileSlot)), F_DUPFD_CLOEXEC, 3)
                       : -1;
  fiocls(ctx.fileSlot, rc);
  if (rc != 0) {
    // The last bytes are written as the output closes: a failure there names it as one in the
    // middle does.
    KeepFirst(ctx, Tagged(kOutputTag, rc));
    ReportOutputFailure(ctx);
  }
  if (RunState* state = running; state != nullptr) {
    bool whole = rc == 0 && !state->outputFailed;
    if (whole) {
      // A run that deletes its containers at the end needs the outputs on the disk first: the
      // bytes are flushed through the new file's own descriptor before it takes its place, or
      // through the locked one of a file appended to.
      const bool sync = ctx.kDelete == 1;
      const bool writtenOver = kept >= 0 && !state->output.Active() && state->keptLength < 0;
      int error = state->output.Commit(sync, handedOver ? &kept : nullptr);
      // A file that stood there before the run keeps its mode however often the run writes it.
      if (error == 0 && handedOver && state->outputFile) {
        if (const std::optional<mode_t> mode = state->output.KeptMode()) state->keptModes[*state->outputFile] = *mode;
      }
      if (error == 0 && !state->appendedName.empty() && !state->appendLock.Names()) {
        // Another program replaced or removed the file appended to: what was appended is not
        // where the output's name leads.
        MsgPutF("*ERROR* %s: another program replaced or removed it while this run appended to it\n",
                ShownName(state->appendedName).c_str());
        error = ESTALE;
      }
      if (error == 0 && sync && state->appendLock.Descriptor() >= 0 && fsync(state->appendLock.Descriptor()) != 0 &&
          errno != EINVAL) {
        error = errno;
      }
      // A file written over in place reaches the disk through the descriptor held.
      if (error == 0 && sync && writtenOver && fsync(kept) != 0 && errno != EINVAL) {
        error = errno;
      }
      if (struct stat left {}; error == 0 && kept >= 0 && state->outputPlace.Held() && fstat(kept, &left) == 0 &&
                               IdOf(left) == state->outputFile) {
        if (state->appendedName.empty()) {
          // Put in place whole (not appended to): the file at the output's place is this one, and
          // the descriptor kept (no lock held through it) holds it from now on.
          state->placedFile = state->outputFile;
          state->processed.FileWrittenTaking(state->outputPlace, std::exchange(kept, -1), left);
        } else {
          state->processed.FileWritten(state->outputPlace, kept, left);
        }
      }
      if (error != 0) {
        const auto code = static_cast<std::int32_t>(0x0F000000u | (error & 0xFFFFFF));
        KeepFirst(ctx, Tagged(kOutputTag, code));
        MsgPut(2013, ShownName(state->targetName).c_str());
        MsgPutReturnCode(code);
        state->outputNamed = true;
        whole = false;
      }
    }
    if (whole) {
      // The lock stays for the rest of the run: a next container appending here goes on under it.
      if (!state->appendedName.empty()) ReleaseRegistered(state->appendLock.Descriptor());
      state->keptLength = -1;
      state->targetCreated = false;
    } else {
      DiscardOutput(*state);
    }
    state->outputFailed = false;
    state->outputFile.reset();
  }
  if (kept >= 0) close(kept);
  if (Shows(ctx, {kShowAll, kShowStatistic})) {
    stat_unkomp(handle, ctx.uncompressedTotals[0], ctx.uncompressedTotals[1], ctx.uncompressedTotals[2]);
  }
  std::fill(std::begin(ctx.uncompressedTotals), std::end(ctx.uncompressedTotals), 0);
  ctx.fileOpen = 0;
}

namespace {
void CloseContainer(RunContext*& handle, bool report) {
  RunContext& ctx = *handle;
  if (!ctx.containerOpen) {
    ReleaseHalfOpenContainer(ctx);
    return;
  }
  if (report && Shows(ctx, {kShowAll, kShowStatistic})) msg_deko_torqfile(handle);
  std::uint32_t u[3] = {}, c[3] = {};
  std::int32_t rc = 0;
  trqcls(ctx.recordHandle, rc, ctx.coderCloseWord, u[0], u[1], u[2], c[0], c[1], c[2]);
  for (int i = 0; i < 3; ++i) {
    ctx.containerTotals[3 + i] = static_cast<std::int32_t>(u[i]);
    ctx.compressedTotals[i] = static_cast<std::int32_t>(c[i]);
  }
  KeepFirst(ctx, rc);
  if (report && Shows(ctx, {kShowAll, kShowStatistic})) {
    stat_komp(handle, ctx.compressedTotals[0], ctx.compressedTotals[1], ctx.compressedTotals[2]);
  }
  if (report && ctx.show == kShowAll) MsgListF("%s\n", Banner(11, 0, 0));
  ctx.containerOpen = 0;
}
}  // namespace

void close_deko_torqfile(RunContext*& handle) { CloseContainer(handle, true); }

void close_deko_torqfile_err(RunContext*& handle) { CloseContainer(handle, false); }

void msg_deko_norepl(RunContext*& handle) {
  MsgPut(1110, SlotText(handle->containerName));
  MsgPut(92);
}

void msg_deko_inv_fn(RunContext*& handle) {
  MsgPut(1113, SlotText(handle->outputName));
  MsgPut(39);
}

std::int32_t copnam(RunContext* ctx, const std::uint8_t* source, std::uint8_t* output, std::int32_t& kind,
                    const std::uint8_t* pattern, bool storedName) {
  const std::string_view patternText = SlotView(pattern);
  kind = !patternText.empty() && patternText[0] == '[' ? -3 : 0;
  std::string name;
  bool fromSource = false;
  std::int32_t rc = ApplyNamePattern(SlotView(source), patternText, ctx->memberNumber, name, fromSource);
  if (rc != 0) return rc;
  const bool stored = storedName && fromSource;
  if (stored && (SlotView(source).ends_with('/') || SlotView(source).ends_with('\\'))) {
    // A stored name ending in a separator names a folder: no file is made of it under a part
    // of its name. Refused and named here; the run goes on with the next member.
    MsgPut(1130, ShownSlot(source).c_str());
    MsgPutSystemError(EISDIR);
    return static_cast<std::int32_t>(0x0F000000u | EISDIR);
  }
  if (stored && !ConfineStoredName(name)) return kRcInvalidName;
  std::string outputPath(SlotView(ctx->outpath));
  std::size_t storedFrom = 0;
  rc = FinishOutputName(name, outputPath, stored ? &storedFrom : nullptr);
  if (rc != 0) return rc;
  // The stored part is opened beneath the output folder only (see the name gate).
  if (stored) torq::ConfineOutputPlace(name, storedFrom);
  if (!outputPath.empty()) SetSlot(ctx->outpath, outputPath);
  SetSlot(output, name);
  return 0;
}

void chknam(RunContext*& handle, std::int32_t& rc, const std::uint8_t* first, const std::uint8_t* second) {
  const bool compress = handle->function == 1;
  rc = SameFileCheck(SlotView(first), compress ? STDIN_FILENO : STDOUT_FILENO, SlotView(second),
                     compress ? STDOUT_FILENO : STDIN_FILENO);
}
