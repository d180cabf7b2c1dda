#include "torqup/run_driver.h"

#include "support/build_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cmp/record_interface.h"
#include "fio/fio.h"
#include "fio/name_expansion.h"
#include "support/format.h"
#include "support/heap.h"
#include "support/message_output.h"
#include "support/files/name_gate.h"
#include "support/files/place.h"
#include "support/platform/file_system.h"
#include "support/platform/find_files.h"
#include "support/platform/process.h"
#include "support/sysinfo.h"
#include "support/files/file_identity.h"
#include "torqup/container_tail.h"
#include "torqup/key_exit.h"
#include "torqup/listings.h"
#include "torqup/member_readback.h"
#include "torqup/output_names.h"
#include "torqup/run_files.h"
#include "torqup/run_state.h"
#include "torqup/secret_values.h"
#include "support/shown_names.h"
#include "torqup/steps.h"
#include "support/files/temporary_files.h"

TORQ_BUILD_STAMP("TorqUp")

namespace {

constexpr std::int32_t kWorkBufferSize = 32767;
constexpr std::int32_t kNoMemory = 999;
constexpr std::int32_t kInputNotFound = 31;
constexpr std::int32_t kTooManyOutputs = 102;
constexpr std::int32_t kNothingSelected = 104;
constexpr std::int32_t kNoDelimiterAtEnd = 105;
constexpr std::int32_t kNoFileHeader = 106;
constexpr std::int32_t kRecordsTruncated = 111;
constexpr std::int32_t kInvalidContainerPattern = static_cast<std::int32_t>(0xF0000027u);
constexpr std::int32_t kNoMemberSelected = static_cast<std::int32_t>(0xA0000027u);

bool ShowsTitle(std::int32_t show) { return show >= kShowAll && show <= kShowStatistic; }

void CopySlot(std::uint8_t* to, const std::uint8_t* from) { SetSlot(to, SlotView(from)); }

// A name pattern is parameter text as the user gave it: a password or key typed into it (items
// joined with blanks) shows as "*".
std::string ShownPattern(const std::uint8_t* slot) { return MaskSecrets(ShownSlot(slot)); }

// A pattern that found no file: named with the rule when the gate refused its folder, else by
// the message `number`.
void ShowPatternFailure(std::int32_t number, const std::uint8_t* pattern) {
  if (const char* reason = torq::TakeGateRefusalReason()) {
    MsgPutF("*ERROR* %s: %s\n", ShownPattern(pattern).c_str(), reason);
  } else {
    MsgPut(number, ShownPattern(pattern).c_str());
  }
}

// Walks a name list: the current entry is copied into `slot` and the cursor steps over it.
// With one name the list is the given slot itself.
class NameList {
 public:
  NameList(std::int32_t count, std::uint8_t* givenName, std::uint8_t* list, std::uint8_t* pattern)
      : cursor_(count > 1 ? list : pattern) {
    if (count <= 1) CopySlot(pattern, givenName);
  }
  void Next(std::uint8_t* slot) {
    if (cursor_ == nullptr) return;
    if (cursor_ == slot) {
      cursor_ = nullptr;
      return;
    }
    CopySlot(slot, cursor_);
    cursor_ += cursor_[0] + 2;
    if (cursor_[0] == 0) cursor_ = nullptr;
  }

 private:
  std::uint8_t* cursor_;
};

class Expansion {
 public:
  ~Expansion() { Close(); }
  void Close() {
    if (context_ == nullptr) return;
    std::int32_t rc = 0, state = kFilpasEnd;
    std::uint8_t scratch[kFilpasResultSize] = {};
    filpas(context_, rc, state, scratch, scratch);
  }
  // rc of the next file of the pattern, its name in `name`.
  std::int32_t Next(const std::uint8_t* pattern, std::uint8_t* name, std::int32_t& state) {
    std::int32_t rc = 0;
    filpas(context_, rc, state, pattern, name);
    return rc;
  }

 private:
  FilpasContext* context_ = nullptr;
};

// The names of a name keyword: the list when it holds several, else the one given.
std::vector<std::string> PatternsOf(std::int32_t count, const std::uint8_t* given, const std::uint8_t* list) {
  std::vector<std::string> patterns;
  if (count <= 1 || list == nullptr) {
    patterns.emplace_back(SlotView(given));
  } else {
    for (const std::uint8_t* entry = list; entry[0] != 0; entry += entry[0] + 2) {
      patterns.emplace_back(reinterpret_cast<const char*>(entry + 1), entry[0]);
    }
  }
  return patterns;
}

// Calls `use` with the name of each file the patterns match now (wildcards expanded).
template <typename Use>
void ForEachFileOf(const std::vector<std::string>& patterns, Use use) {
  for (const std::string& pattern : patterns) {
    if (pattern.empty()) continue;
    std::uint8_t slot[kRunNameSlot] = {};
    SetSlot(slot, pattern);
    Expansion expansion;
    std::int32_t filpasState = kFilpasFirst;
    std::uint8_t name[kRunNameSlot] = {};
    while (expansion.Next(slot, name, filpasState) == 0 && !SlotView(name).empty()) use(std::string(SlotView(name)));
  }
}

// The files the run's container names lead to as it begins, held for the run: no output of the
// run may take the place of one of them.
void HoldContainerFiles(const RunContext& ctx, HeldFiles& files) {
  ForEachFileOf(PatternsOf(ctx.containerCount, ctx.containerName, ctx.containerList),
                [&files](const std::string& name) { torq::HoldNamed(files, name); });
}

// The files the input patterns lead to now, sorted.
std::vector<FileId> FilesOf(const std::vector<std::string>& patterns) {
  std::vector<FileId> files;
  ForEachFileOf(patterns, [&files](const std::string& name) {
    if (const auto file = torq::IdOfNamed(name)) files.push_back(*file);
  });
  std::sort(files.begin(), files.end());
  return files;
}

struct Driver {
  RunContext*& handle;
  RunContext& ctx;
  RunState& state;
  Expansion expansion;
  std::int32_t savedError = 0;
  std::vector<std::string> inputPatterns;  // compress: the input names as given
  std::vector<FileId> inputFiles;          // compress: the files they led to as the run began

  void Compress();
  bool ContainerIsAnInput() const;
  bool OwnContainerMatch() const;
  void RefuseContainer();
  void Decompress();
  void DecompressContainer(PatternKind kind, std::int32_t& membersSelected, bool& noHeaderSeen);
  void RestoreOutputAttributes();
  void TakeMemberAttributes();
  bool OutputHoldsAnotherMember();
  void NoteOutputWritten(std::int32_t member, const std::string& storedName);
  void ReportWarning();
};

// Whether the container name leads to an input of the run, by any spelling. A match with the
// inputs as the run began is confirmed against what the input names lead to now: an input
// removed meanwhile lends its inode number to no other file. A wildcard's match that is the
// run's own container holding a TORQFILE is passed over (see OwnContainerMatch): no input here.
bool Driver::ContainerIsAnInput() const {
  const auto container = torq::IdOfNamed(std::string(SlotView(ctx.containerName)));
  if (!container || !std::binary_search(inputFiles.begin(), inputFiles.end(), *container)) return false;
  bool found = false;
  for (const std::string& pattern : inputPatterns) {
    const bool wildcards = torq::platform::HasWildcards(pattern);
    ForEachFileOf({pattern}, [&](const std::string& name) {
      found = found || (torq::IdOfNamed(name) == container && !(wildcards && HoldsTorqFile(name, *container)));
    });
  }
  return found;
}

// Whether the input just matched is the run's own container, found by a wildcard, holding a
// TORQFILE: the run replaces that file, or adds to it, anyway. It is passed over with a line, as
// an archiver passes over its archive, and the run ends with 85 as for any such file. A container
// typed as an input, or one that holds anything else, stays an error: its data would be lost.
bool Driver::OwnContainerMatch() const {
  const std::string container(SlotView(ctx.containerName));
  const auto file = torq::IdOfNamed(container);
  return file && torq::platform::HasWildcards(SlotView(ctx.currentPattern)) &&
         HoldsTorqFile(std::string(SlotView(ctx.inputName)), *file);
}

// The container would take the place of an input, or of a parameter, password or code-table
// file of the run: it is named, nothing is put in its place, and the inputs meant for it are
// passed over. The run goes on with the next container.
void Driver::RefuseContainer() {
  savedError = kRcSameFile;
  state.containerRefused = true;
  MsgPut(1129, ShownSlot(ctx.containerName).c_str());
  MsgPutErrorNoInserts(2, kRcSameFile);
}

void Driver::Compress() {
  if (ctx.exitProc != nullptr) {
    if (KmExitCompress(ctx) != 0) {
      ctx.stepRc = kRcExitAbend;
      return;
    }
  }
  const std::int32_t method = ctx.mode & 0x0F;
  if (method <= 2) {
    ctx.maxrecords = std::min(ctx.maxrecords, 255);
  } else if (method == 3 || method == 4) {
    ctx.maxrecords = std::min(ctx.maxrecords, 4095);
    if (ctx.maxbuffer != 64) ctx.maxbuffer = 65536;
  }
  if (ctx.show == kShowAll || ctx.show == kShowStatistic) msg_komp_attr(handle);
  const std::int32_t savedOrg = ctx.iOrg;
  ctx.savedOrg = savedOrg;
  if (ctx.inputCount == 0) ctx.inputCount = 1;
  if (ctx.containerCount == 0) ctx.containerCount = 1;
  inputPatterns = PatternsOf(ctx.inputCount, ctx.inputName, ctx.inputCursor);
  inputFiles = FilesOf(inputPatterns);
  NameList inputs(ctx.inputCount, ctx.inputName, ctx.inputCursor, ctx.currentPattern);
  NameList containers(ctx.containerCount, ctx.containerName, ctx.containerCursor, ctx.currentContainerPattern);
  bool stop = false;
  while (ctx.inputCount > 0 && ctx.stepRc == 0 && !stop) {
    ctx.inputCount -= 1;
    ctx.containerCount -= 1;
    inputs.Next(ctx.currentPattern);
    expansion.Close();
    if (ctx.containerCount >= 0) {
      close_komp_torqfile(handle);
      if (ctx.stepRc != 0) break;
      containers.Next(ctx.currentContainerPattern);
      state.containerRefused = false;
    }
    std::int32_t filpasState = kFilpasFirst;
    for (bool first = true;; first = false) {
      torq::TakeGateRefusal();
      torq::TakeGateRefusalReason();
      std::int32_t rc = expansion.Next(ctx.currentPattern, ctx.inputName, filpasState);
      if (rc != 0) {
        if (rc == 2 && first && ctx.iUserio != 1) rc = kInputNotFound;
        if (rc == 2) break;
        if (ctx.show != kShowNone) {
          ShowPatternFailure(1130, ctx.currentPattern);
          MsgPutReturnCode(rc);
        }
        ctx.stepRc = rc;
        stop = true;
        break;
      }
      const std::string_view containerPattern = SlotView(ctx.currentContainerPattern);
      if (containerPattern.empty() || containerPattern[0] != '[') {
        CopySlot(ctx.containerName, ctx.currentContainerPattern);
      } else if (containerPattern == "[]" || containerPattern.starts_with("[*")) {
        ctx.stepRc = kInvalidContainerPattern;
        stop = true;
        break;
      } else {
        std::int32_t kind = 0;
        const std::int32_t named = copnam(&ctx, ctx.inputName, ctx.newContainerName, kind, ctx.currentContainerPattern);
        if (named != 0) {
          if (!ReportedWhereBuilt(named)) {
            MsgPut(1130, ShownSlot(ctx.inputName).c_str());
            MsgPutErrorNoInserts(2, named);
          }
          savedError = named;
          continue;
        }
        close_komp_torqfile(handle);
        if (ctx.stepRc != 0) {
          stop = true;
          break;
        }
        CopySlot(ctx.containerName, ctx.newContainerName);
        state.containerRefused = false;
      }
      if (state.containerRefused) continue;
      std::int32_t same = 0;
      chknam(handle, same, ctx.inputName, ctx.containerName);
      if (same != 0 && OwnContainerMatch()) {
        // Skipped as any file that is the container: 85 is the run's result, which callers check.
        MsgPutF("%s: is the container of this run; not compressed\n", ShownSlot(ctx.inputName).c_str());
        savedError = same;
        continue;
      }
      if (same != 0) {
        savedError = same;
        MsgPut(1130, ShownSlot(ctx.inputName).c_str());
        MsgPutErrorNoInserts(2, same);
        // The container is this input: what went into it already stays out of its place too.
        // Standard output is written as it goes and cannot be taken back.
        if (!SlotView(ctx.containerName).empty()) state.containerRefused = true;
        continue;
      }
      if (!ctx.containerOpen && (ContainerIsAnInput() || RefusedAsRunFile(std::string(SlotView(ctx.containerName))))) {
        RefuseContainer();
        continue;
      }
      ctx.iOrg = savedOrg;
      torq::TakeGateRefusal();
      torq::TakeGateRefusalReason();
      open_torqin(handle);
      if (ctx.stepRc != 0) {
        // Of many inputs, the one that could not be opened is named; its code ends the run.
        // One the name gate refused is passed over: the others go on, and its code ends the run.
        if (ctx.show != kShowNone && !ShowGateRefusal(SlotView(ctx.inputName))) {
          MsgPutF("*ERROR* %s\n", ShownSlot(ctx.inputName).c_str());
        }
        if (torq::TakeGateRefusal()) {
          savedError = ctx.stepRc;
          ctx.stepRc = 0;
          continue;
        }
      } else if (!ctx.containerOpen) {
        open_komp_torqfile(handle);
      }
      if (ctx.stepRc == 0) {
        put_header(handle);
        if (ctx.stepRc == 0) {
          komp_file(handle);
          if (ctx.stepRc == 2) {
            ctx.stepRc = 0;
          } else if (ctx.stepRc == kNoDelimiterAtEnd) {
            MsgPut(1130, ShownSlot(ctx.inputName).c_str());
            MsgPutError(1, kNoDelimiterAtEnd);
            ctx.stepRc = 0;
          } else if (ctx.stepRc != 0) {
            ReportFileFailure(ctx, ctx.stepRc);
          }
        }
        flush_komp_torqfile(handle);
      }
      if (ctx.stepRc != 0) {
        stop = true;
        break;
      }
      close_torqin(handle);
    }
    if (ctx.stepRc == 2) ctx.stepRc = 0;
  }
  close_torqin(handle);
  close_komp_torqfile(handle);
  if (ctx.stepRc == 0 && savedError != 0) ctx.stepRc = savedError;
  if (ctx.stepRc == 0 && ctx.containerCount > 0) ctx.stepRc = kTooManyOutputs;
}

void Driver::RestoreOutputAttributes() {
  ctx.oOrg = ctx.savedOrg;
  ctx.oRecform = ctx.savedOutRecform;
  ctx.oDelim = ctx.savedOutDelim;
  ctx.oRecsize = ctx.savedOutRecsize;
  ctx.oBlksize = ctx.savedOutBlksize;
  ctx.oDevice = ctx.savedOutDevice;
  ctx.oUserio = ctx.savedOutUserio;
  ctx.oClosedisp = ctx.savedOutClosedisp;
  std::memcpy(ctx.fillPair, ctx.savedFillPair, 2);
}

void Driver::TakeMemberAttributes() {
  auto pick = [](std::int32_t given, std::int32_t member) { return given >= 0 ? given : member; };
  ctx.oOrg = pick(ctx.savedOrg, ctx.iOrg);
  ctx.oRecform = pick(ctx.savedOutRecform, ctx.iRecform);
  ctx.oDelim = ctx.savedOutDelim != 0 ? ctx.savedOutDelim : ctx.iDelim;
  ctx.oRecsize = pick(ctx.savedOutRecsize, ctx.iRecsize);
  ctx.oBlksize = pick(ctx.savedOutBlksize, ctx.iBlksize);
  ctx.oDevice = pick(ctx.savedOutDevice, ctx.iDevice);
  ctx.oClosedisp = pick(ctx.savedOutClosedisp, ctx.iClosedisp);
  if (ctx.savedFillPair[1] == 1) std::memcpy(ctx.fillPair, ctx.savedFillPair, 2);
  ctx.oUserio = ctx.savedOutUserio;
}

// Whether the member at hand would replace, by its output name, a file this run already wrote for
// another member (any spelling: a link, another path): the member is named with a way round,
// and the first stays. Appending keeps what the file held.
bool Driver::OutputHoldsAnotherMember() {
  if (ctx.append == 1) return false;
  const std::string target(SlotView(ctx.outputName));
  // The output's place, walked once: its open takes it from here.
  state.walkedName = target;
  struct stat found {};
  state.walkedKind = torq::OutputPlace(target, state.walkedPlace, &found);
  state.walkedFile.reset();
  if (found.st_ino != 0) state.walkedFile = IdOf(found);
  const MemberOutput* earlier =
      state.walkedKind > 0 || !state.walkedFile ? nullptr : state.memberOutputs.At(*state.walkedFile);
  if (earlier == nullptr) return false;
  std::string what;
  if (earlier->member == 0) {
    what = "what this run wrote there from " + ShownName(earlier->containerName);
  } else if (earlier->container == state.currentContainer) {
    what = "what member " + std::to_string(earlier->member) + " wrote in this run";
  } else {
    what = "what member " + std::to_string(earlier->member) + " of " + ShownName(earlier->containerName) +
           " wrote in this run";
  }
  const std::string number = std::to_string(ctx.memberNumber);
  std::string member = "member " + number;
  if (earlier->container != state.currentContainer) member += " of " + ShownSlot(ctx.containerName);
  std::string hint = "restore it alone with [#" + number + "=newname]";
  if (earlier->storedName != SlotView(ctx.memberName)) hint += ", or with [*] under its whole stored name";
  MsgPutF("*ERROR* %s: %s would replace %s, and is not restored; %s\n", ShownName(target).c_str(), member.c_str(),
          what.c_str(), hint.c_str());
  return true;
}

// The output just closed holds members from `member` on (0: a whole container's) when it is a
// regular file: the new file that took its name, or the file written over in place.
void Driver::NoteOutputWritten(std::int32_t member, const std::string& storedName) {
  if (ctx.append == 1 || ctx.oDevice == 7) return;
  const std::string target(SlotView(ctx.outputName));
  std::optional<FileId> file = state.placedFile;
  // Else the file now at the output's place (written over in place).
  if (struct stat info {}; !file && state.outputPlace.Held() && state.outputPlace.Look(info) == 0 && S_ISREG(info.st_mode)) {
    file = IdOf(info);
  }
  if (file) {
    state.memberOutputs.Wrote(*file,
                              {state.currentContainer, std::string(SlotView(ctx.containerName)), member, storedName});
  }
}

void Driver::ReportWarning() {
  if (ctx.warning == 0) return;
  // Records extended, or cut as the cut option asked, are a warning: the run goes on. It comes
  // with the file it concerns, whatever else the run shows.
  MsgPut(1131, ShownSlot(ctx.outputName).c_str());
  MsgPutErrorNoInserts(1, ctx.warning);
  ctx.warning = 0;
}

// One container file: its members into the output files the current pattern names.
void Driver::DecompressContainer(PatternKind kind, std::int32_t& membersSelected, bool& noHeaderSeen) {
  // The next member's headers; a container that ends there without one is noted.
  const auto ReadNextHeader = [&] {
    get_header(handle);
    if (ctx.stepRc == 9) {
      noHeaderSeen = true;
      ctx.stepRc = 0;
    }
  };
  // Passes over the member at hand to the next one's headers.
  const auto SkipToNextMember = [&] {
    trqpos(ctx.recordHandle, ctx.stepRc, kTrqNextMember);
    if (ctx.stepRc == 0) ReadNextHeader();
  };
  std::int32_t last = 0;
  const bool negative = static_cast<std::int32_t>(kind) < 0;
  do {
    if (ctx.stepRc == 9) {
      if (kind == PatternKind::kWhole || kind == PatternKind::kLastPart) return;
      ctx.stepRc = 0;
    }
    if (!negative) {
      RestoreOutputAttributes();
      ctx.attrLength = 0;
      std::int32_t patternKind = 0;
      const std::int32_t named = copnam(&ctx, ctx.containerName, ctx.newContainerName, patternKind, ctx.currentPattern);
      if (named != 0) {
        // A name too long, or a folder that cannot be made, was reported where it was built; the
        // latter is an output that cannot be opened.
        savedError = named == kRcNameTooLong ? named : ReportedWhereBuilt(named) ? Tagged(0xA0000000u, named) : kRcNotSelected;
        if (!ReportedWhereBuilt(named)) msg_deko_norepl(handle);
        close_deko_torqfile_err(handle);
        return;
      }
      CopySlot(ctx.outputName, ctx.newContainerName);
      std::int32_t same = 0;
      chknam(handle, same, ctx.outputName, ctx.containerName);
      if (same != 0) {
        savedError = same;
        MsgPut(1129, ShownSlot(ctx.containerName).c_str());
        MsgPutErrorNoInserts(2, same);
        close_deko_torqfile_err(handle);
        return;
      }
      ctx.memberListPending = 1;
      open_torqout(handle);
      if (ctx.stepRc == kRcSameFile) {
        // The output is another container of the run: refused and named, nothing of it
        // written; the run goes on with the next container.
        savedError = kRcSameFile;
        ctx.stepRc = 0;
        close_deko_torqfile_err(handle);
        return;
      }
      last = ctx.stepRc;
      const bool opened = ctx.stepRc == 0;
      while (ctx.stepRc == 0) {
        deko_file(handle);
        last = ctx.stepRc;
        if (ctx.memberListPending && ctx.show == kShowAll) {
          msg_deko_torqin(handle);
          ctx.memberListPending = 0;
        }
        membersSelected += 1;
        ReportWarning();
        // A next member whose header fails leaves this output without its members: not kept.
        if (last == kNextMemberOutOfStep) state.outputFailed = true;
        if (last != 6) break;
        ctx.stepRc = 0;
        get_header(handle);
        if (ctx.stepRc == 9) ctx.stepRc = 0;
        if (ctx.stepRc != 0) {
          // The next member's headers failed: the output lacks its members and is not kept, and
          // the code ends the container instead of a fresh open that would replace the output.
          last = ctx.stepRc;
          state.outputFailed = true;
          break;
        }
        ctx.memberListPending = 1;
      }
      ctx.stepRc = 0;
      close_torqout(handle);
      if (opened) NoteOutputWritten(0, {});
    } else {
      std::int32_t selected = -1;
      while (ctx.stepRc == 0) {
        std::int32_t patternKind = 0;
        selected = copnam(&ctx, ctx.memberName, ctx.newContainerName, patternKind, ctx.currentPattern, true);
        if (selected == 0) break;
        if (selected == kRcInvalidName) {
          MsgPut(1130, ShownSlot(ctx.memberName).c_str());
          MsgPutError(2, kRcInvalidName);
          state.refusedNames += 1;
        }
        if (ReportedWhereBuilt(selected) && savedError == 0) {
          savedError = selected == kRcNameTooLong ? selected : Tagged(0xA0000000u, selected);
        }
        SkipToNextMember();
      }
      if (selected != 0) {
        if (ctx.stepRc != 2) ctx.stepRc = kNoMemberSelected;
        last = ctx.stepRc;
        ctx.stepRc = 0;
        break;
      }
      CopySlot(ctx.outputName, ctx.newContainerName);
      TakeMemberAttributes();
      torq::TakeGateRefusal();
      torq::TakeGateRefusalReason();
      if (OutputHoldsAnotherMember()) {
        ctx.stepRc = kRcSameFile;
      } else {
        open_torqout(handle);
      }
      if (ctx.stepRc == kRcSameFile || (ctx.stepRc != 0 && torq::TakeGateRefusal())) {
        // The member's output is a container of the run, holds another member, or is a name the
        // name gate refused: refused and named, nothing of it written; the run goes on with the
        // next member. It was selected all the same.
        savedError = ctx.stepRc;
        membersSelected += 1;
        ctx.stepRc = 0;
        SkipToNextMember();
        last = ctx.stepRc == 0 ? 6 : ctx.stepRc;
        ctx.stepRc = 0;
        continue;
      }
      last = ctx.stepRc;
      const bool opened = ctx.stepRc == 0;
      const std::string storedName(SlotView(ctx.memberName));
      if (ctx.stepRc == 0) {
        deko_file(handle);
        last = ctx.stepRc;
        if (ctx.show == kShowAll) msg_deko_torqin(handle);
        membersSelected += 1;
        ReportWarning();
      }
      ctx.stepRc = 0;
      close_torqout(handle);
      if (opened) NoteOutputWritten(ctx.memberNumber, storedName);
      if (last == 6 && ctx.stepRc == 0) ReadNextHeader();
    }
  } while (last == 6 && ctx.stepRc == 0);
  if (last != 6 && last != 2 && last != 0) {
    ctx.stepRc = last;
    std::int32_t infoRc = 0;
    trqinfo(ctx.recordHandle, infoRc, last, ctx.memberNumber);
  }
  if (ctx.stepRc == 2) ctx.stepRc = 0;
  if (ctx.stepRc == 0 || last == 2) {
    // The file read, through the descriptor that read it: a delete at the end goes only while
    // the name still leads to it.
    struct stat read {};
    const bool known = fstat(TrqFileDescriptor(ctx.recordHandle), &read) == 0;
    // A restore gives back members only: other bytes behind the last one keep the container,
    // and so does a member met without its header (warned of below), whose data does not come
    // back under its stored name; one changed byte at a member's start mark makes one.
    std::string notGivenBack;
    if (ctx.kDelete == 1 && negative && noHeaderSeen) {
      notGivenBack = "its restore met a member without its header (warning 106), whose data does not come back under "
                     "a stored name";
    } else if (ctx.kDelete == 1 && last == 2) {
      notGivenBack = BytesBehindLastMember(ctx.recordHandle, TrqFileDescriptor(ctx.recordHandle));
    }
    close_deko_torqfile(handle);
    if (ctx.stepRc == 0) {
      state.processed.ContainerRead(state.currentContainer, std::string(SlotView(ctx.containerName)),
                                    known ? &read : nullptr, ctx.memberNumber, std::move(notGivenBack));
    }
  }
}

void Driver::Decompress() {
  if (ShowsTitle(ctx.show)) msg_deko_attr(handle);
  ctx.savedOrg = ctx.oOrg;
  ctx.savedOutRecform = ctx.oRecform;
  ctx.savedOutDelim = ctx.oDelim;
  ctx.savedOutRecsize = ctx.oRecsize;
  ctx.savedOutBlksize = ctx.oBlksize;
  ctx.savedOutDevice = ctx.oDevice;
  ctx.savedOutUserio = ctx.oUserio;
  ctx.savedOutClosedisp = ctx.oClosedisp;
  std::memcpy(ctx.savedFillPair, ctx.fillPair, 2);
  if (ctx.outputCount == 0) ctx.outputCount = 1;
  if (ctx.containerCount == 0) ctx.containerCount = 1;
  HoldContainerFiles(ctx, state.containerFiles);
  NameList outputs(ctx.outputCount, ctx.outputName, ctx.outputCursor, ctx.currentPattern);
  NameList containers(ctx.containerCount, ctx.containerName, ctx.containerCursor, ctx.currentContainerPattern);
  while (ctx.containerCount > 0 && ctx.stepRc == 0) {
    ctx.containerCount -= 1;
    containers.Next(ctx.currentContainerPattern);
    expansion.Close();
    ctx.outputCount -= 1;
    if (ctx.outputCount >= 0) {
      close_torqout(handle);
      if (ctx.stepRc != 0) break;
      outputs.Next(ctx.currentPattern);
    }
    std::int32_t membersSelected = 0;
    std::int32_t filpasState = kFilpasFirst;
    std::int32_t loopCode = 0;
    PatternKind kind = PatternKind::kPlain;
    for (bool first = true;; first = false) {
      torq::TakeGateRefusal();
      torq::TakeGateRefusalReason();
      std::int32_t rc = expansion.Next(ctx.currentContainerPattern, ctx.containerName, filpasState);
      if (rc != 0) {
        if (rc == 2 && first && ctx.kUserio != 1) rc = kInputNotFound;
        if (rc != 2) {
          if (ctx.show != kShowNone) {
            ShowPatternFailure(1129, ctx.currentContainerPattern);
            MsgPutReturnCode(rc);
          }
          ctx.stepRc = rc;
        }
        loopCode = rc;
        break;
      }
      torq::TakeGateRefusal();
      torq::TakeGateRefusalReason();
      open_deko_torqfile(handle);
      if (ctx.stepRc != 0 && torq::TakeGateRefusal()) {
        // A container the name gate refused (named where it was opened) is passed over; its
        // code ends the run.
        ShowGateRefusal(SlotView(ctx.containerName));
        savedError = ctx.stepRc;
        ctx.stepRc = 0;
        close_deko_torqfile_err(handle);
        continue;
      }
      bool noHeaderSeen = false;
      ctx.memberNumber = 0;
      if (ctx.stepRc == 0) get_header(handle);
      if (ctx.stepRc == 9) {
        noHeaderSeen = true;
        ctx.stepRc = 0;
      }
      if (ctx.stepRc == 0 && ctx.show == kShowAttributes) {
        // The attribute listing has read through every member's headers: the container is
        // listed, not restored.
        close_deko_torqfile(handle);
      } else if (ctx.stepRc == 0) {
        bool balanced = true;
        kind = OutputPatternKind(SlotView(ctx.currentPattern), &balanced);
        if (!balanced) {
          savedError = kRcNotSelected;
          msg_deko_norepl(handle);
          close_deko_torqfile_err(handle);
        } else {
          if (kind == PatternKind::kPlain && ctx.outputCount >= 0) CopySlot(ctx.outputName, ctx.currentPattern);
          DecompressContainer(kind, membersSelected, noHeaderSeen);
        }
      }
      if (static_cast<std::int32_t>(kind) < 0 && noHeaderSeen) MsgPutError(1, kNoFileHeader);
      if (ctx.stepRc != 0) {
        loopCode = ctx.stepRc;
        close_deko_torqfile_err(handle);
        break;
      }
    }
    if (loopCode != 0 && kind == PatternKind::kSelect && membersSelected == 0 && ctx.show != kShowAttributes) {
      if (savedError == 0) savedError = kNothingSelected;
      MsgPutError(2, kNothingSelected);
    }
    if (ctx.stepRc == 2) ctx.stepRc = 0;
  }
  close_deko_torqfile(handle);
  close_torqout(handle);
  if (ctx.stepRc == 0) {
    if (savedError == 0 && state.refusedNames > 0) savedError = kNoMemberSelected;
    if (savedError != 0) {
      ctx.stepRc = savedError;
    } else if (ctx.outputCount > 0) {
      ctx.stepRc = kTooManyOutputs;
    }
  }
}

void ReleaseRun(RunContext*& handle, std::int32_t givenCounts[3]) {
  RunContext& ctx = *handle;
  if (ctx.fileSlot != nullptr) {
    std::int32_t rc = 0;
    fiocls(ctx.fileSlot, rc);
  }
  if (ctx.containerOpen) {
    std::int32_t rc = 0, word = 0;
    std::uint32_t counts[6] = {};
    trqcls(ctx.recordHandle, rc, word, counts[0], counts[1], counts[2], counts[3], counts[4], counts[5]);
  }
  ReleaseHalfOpenContainer(ctx);
  if (ctx.recordBuffer != nullptr && ctx.recordBuffer != ctx.builtinRecord) rmHeapFree0(&ctx.recordBuffer);
  std::uint8_t* lists[3] = {ctx.inputList, ctx.containerList, ctx.outputList};
  for (int i = 0; i < 3; ++i) {
    if (givenCounts[i] > 1 && lists[i] != nullptr && lists[i] != ctx.nameListBuffer) rmHeapFree(lists[i]);
  }
  rmHeapFree0(&ctx.nameListBuffer);
  rmHeapFree0(&ctx.parString);
  rmHeapFree0(&ctx.exitParm);
  rmHeapFree0(&ctx.keyBuffer);
  rmHeapFree0(&ctx.messageBuffer);
  rmHeapFree0(&ctx.workBuffer);
  rmHeapFree0(&ctx.comment);
  if (ctx.exitModule != nullptr) TorqDynFree(ctx.exitModule);
  rmHeapFree0(&handle);
}

}  // namespace

void torqup(RunContext*& handle, std::int32_t& rc, const char* parameterString, const std::uint32_t& length) {
  handle = static_cast<RunContext*>(rmHeapAlloc(sizeof(RunContext)));
  if (handle == nullptr) {
    rc = -1;
    return;
  }
  RunContext& ctx = *handle;
  // A run never changes its current folder: its text is asked for once.
  const torq::platform::CurrentFolderKept currentFolder;
  rc = 0;
  ctx.stepRc = 0;
  ctx.warning = 0;
  ctx.originPair[0] = ctx.originPair[1] = 0;
  ctx.userExitWord = 0;
  const std::size_t textLength = parameterString == nullptr ? 0 : strnlen(parameterString, length);
  ctx.parString = static_cast<char*>(rmHeapAlloc(static_cast<std::uint32_t>(textLength + 1)));
  if (ctx.parString == nullptr) {
    MsgPutSystemError(-1);
    rc = -1;
    rmHeapFree0(&handle);
    return;
  }
  if (textLength > 0) std::memcpy(ctx.parString, parameterString, textLength);
  // A password or key typed in the parameters is held from the start.
  if (const std::vector<bool> secret = SecretBytes(std::string_view(ctx.parString, textLength));
      std::find(secret.begin(), secret.end(), true) != secret.end()) {
    torq::platform::KeepOutOfCoreDumps();
  }
  ctx.tokenLength = static_cast<std::int32_t>(textLength);
  ctx.parse = ctx.parString;
  RunState state;
  SetCurrentRunState(&state);
  std::int32_t givenCounts[3] = {};
  ctx.workBuffer = static_cast<std::uint8_t*>(rmHeapAlloc(kWorkBufferSize));
  if (ctx.workBuffer == nullptr) {
    rc = -1;
  } else {
    ctx.userHeaderLength = 0;
    rc = chparam(handle);
    if (rc == 0 && ctx.defaultsMarker != 'd') rc = CheckLockWait();
    givenCounts[0] = ctx.inputCount;
    givenCounts[1] = ctx.containerCount;
    givenCounts[2] = ctx.outputCount;
    if (rc == 1) {
      rc = torq_list(ctx.parString);
    } else if (rc == 0 && ctx.defaultsMarker != 'd') {
      Driver driver{handle, ctx, state, {}, 0, {}, {}};
      if (ctx.function == 1 && ctx.cryptmode == 32) ctx.secureinfo = 1;
      if (ShowsTitle(ctx.show)) msg_title(handle);
      SetLockWaitNotice(ctx.show != kShowNone);
      ctx.containerOpen = 0;
      ctx.fileOpen = 0;
      std::int32_t exitRc = 0;
      if (NeedKmExit(&ctx, exitRc) != 0) {
        TorqKmExitProc* procedure = TorqDynLoad(ctx.stepRc, ctx.exitModule, SlotText(ctx.exitModuleName), ctx.exitProcName);
        ctx.exitProc = reinterpret_cast<TorqKmeProc>(procedure);
        if (ctx.stepRc == kRcModuleRefused) {
          // The module's name with the rule that refused it; the code is no message number.
          const char* module = SlotText(ctx.exitModuleName);
          if (!ShowGateRefusal(module)) MsgPutF("*ERROR* %s\n", ShownName(module).c_str());
          MsgPutSystemError(EACCES);
        } else if (ctx.stepRc != 0) {
          MsgPutF("TKME DLL: %s Procedure: %s\n", SlotText(ctx.exitModuleName), ctx.exitProcName);
          if (ctx.stepRc != -1) {
            const char* module = SlotText(ctx.exitModuleName);
            MsgPutF("*ERROR* %s: %s\n", ShownName(module).c_str(), TorqDynError(module, ctx.stepRc).c_str());
          }
          MsgPutErrorNoInserts(2, ctx.stepRc);
        } else if (KmExitStart(ctx) != 0) {
          ctx.stepRc = kRcExitAbend;
        }
      } else {
        ctx.stepRc = exitRc;
      }
      if (ctx.stepRc == 0) {
        if (ctx.function == 1) {
          driver.Compress();
        } else {
          driver.Decompress();
        }
      }
      std::int32_t runRc = ctx.stepRc == -1 ? kNoMemory : ctx.stepRc;
      // A record cut on output comes tagged with the output file's origin.
      if (runRc == kRecordsTruncated || runRc == Tagged(0xA0000000u, kRecordsTruncated)) {
        runRc = ctx.cut == 1 ? 71 : 72;
      }
      const bool deleteInputs = ctx.function == 1 ? ctx.iDelete == 1 : ctx.kDelete == 1;
      if (runRc == 0 && deleteInputs) {
        // An input goes only when its member, read back from the container, gives its bytes.
        if (ctx.function == 1) {
          const ReadbackKey key{{ctx.password, static_cast<std::size_t>(std::clamp(ctx.passwordLength, 0, kRunPasswordMax))}};
          state.processed.comesBack = [key](const ProcessedFile& input, const WrittenFile& container, int fd) {
            return MemberDoesNotComeBack(input, container, fd, key);
          };
        }
        // Everything the run wrote reached the disk as it took its place.
        const std::int32_t erased = state.processed.DeleteAll();
        if (erased != 0) runRc = static_cast<std::int32_t>(0xE0000000u | static_cast<std::uint32_t>(erased));
      } else if (deleteInputs && ctx.show != kShowNone) {
        state.processed.NameKept();
      }
      driver.expansion.Close();
      if (ctx.show != kShowNone && ctx.show != kShowError) {
        char runTime[kFormatProcessTimeSize] = "", cpuTime[kFormatProcessTimeSize] = "";
        F_GetProcessTimes(runTime, cpuTime);
        MsgListF("%s\n", Banner(11, 0, 0));
        MsgPut(1116, runTime, cpuTime);
        MsgListF("%s\n", Banner(11, 0, 0));
      }
      if ((runRc >= 10 && runRc <= 19) || (runRc >= 60 && runRc <= 80)) {
        MsgPut(1129, ctx.containerName[0] != 0 ? ShownSlot(ctx.containerName).c_str() : "STDIN$");
      }
      if (runRc == 351 || runRc == 352) MsgPutError(2, 1369, ctx.memberNumber);
      if (runRc != 0 && ctx.show != kShowNone) {
        MsgPutF("*ERROR* 0x%08X\n", static_cast<std::uint32_t>(runRc));
        MsgPutReturnCode(runRc);
      }
      rc = runRc;
    }
  }
  SetCurrentRunState(nullptr);
  ReleaseRun(handle, givenCounts);
  // Whatever was not renamed into place by now belongs to a failed file.
  RemoveTemporaries();
}
