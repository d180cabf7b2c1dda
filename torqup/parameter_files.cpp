// Parameter and password files are text files read line by line through the record layer;
// lines end with LF or CR LF and hold at most kParLineSize bytes.
#include "torqup/parameter_files.h"

#include "support/build_stamp.h"

#include <cctype>
#include <cstring>

#include "fio/buffered_file_api.h"
#include "fio/file_control_block.h"
#include "fio/fio.h"
#include "support/heap.h"
#include "support/message_output.h"
#include "support/files/name_gate.h"
#include "support/paths.h"
#include "torqup/keyword_matching.h"
#include "torqup/run_files.h"
#include "torqup/secret_values.h"
#include "support/shown_names.h"
#include "torqup/value_parsers.h"

TORQ_BUILD_STAMP("TorqParFiles")

namespace {

constexpr std::int32_t kMsgParamFile = 2044;  // "paramfile=%s"

// A slot holds a length byte followed by its text, so the text starts one byte in.
const char* SlotText(const std::uint8_t* slot) { return reinterpret_cast<const char*>(slot + 1); }

// A code with all four tag bits set carries a system error number in its low 24 bits.
bool IsSystemError(std::int32_t code) { return (code & 0x0F000000) == 0x0F000000; }

// Names the file first, with secrets in the name masked. It then gives the system's text, adding
// the gate's rule when access was refused, or the message for a plain code.
void ReportReadError(const char* name, std::int32_t code) {
  MsgPut(kMsgParamFile, MaskSecrets(name).c_str());
  if (IsSystemError(code)) {
    MsgPutSystemError(code & 0x00FFFFFF);
    if ((code & 0x00FFFFFF) == EACCES) ShowGateRefusal(MaskSecrets(name));
  } else {
    MsgPutError(2, code, "");
  }
}

// Appends [begin, end) to the block; the block always has room for one more line.
void Append(RunContext& ctx, std::size_t& used, const char* begin, std::size_t n) {
  // The copy is cut so that used never passes kParBlockSize - 1, leaving the last byte for the NUL
  // that ReadParameterBlock writes.
  if (used + n + 1 >= kParBlockSize) n = kParBlockSize - 1 - used;
  std::memcpy(ctx.parBlock + used, begin, n);
  used += n;
}

}  // namespace

std::int32_t OpenParameterFile(RunContext& ctx, const char* name) {
  // Only one parameter or password file can be open at a time, because both share the parFile
  // field.
  if (ctx.parFile) {
    MsgPutF("Internal Errror Open PasswordFile\n");
    MsgPutError(2, -1, "");
    return -1;
  }
  char openName[kRunNameSlot];
  std::strncpy(openName, name, sizeof openName - 1);
  openName[sizeof openName - 1] = '\0';
  std::int32_t rc = 0;
  std::int32_t closeDisposition = 0;
  std::uint8_t fillPair[2] = {0, 0};
  std::int32_t nameLength = static_cast<std::int32_t>(std::strlen(openName));
  std::int32_t organisation = 0;
  std::int32_t recordFormat = 3;
  std::int32_t recordLength = 0;
  std::uint32_t delimiter = 0;
  std::int32_t blockSize = 0;
  std::int32_t device = 0;
  std::int32_t attributeLevel = 0;
  std::uint8_t origin[2];
  const std::int32_t zero = 0;
  const std::int32_t openMode = kOpenInput;
  if (openName[0] == '\0') {
    // A parameter file is never standard input: the parser must not wait for a terminal.
    rc = 0x0F000002;
  } else {
    // A refusal reason left from an earlier gate call is taken first, so a refusal shown after a
    // failed open belongs to this open.
    torq::TakeGateRefusalReason();
    fiopen(ctx.parFile, rc, openMode, zero, closeDisposition, fillPair, nullptr, nameLength, openName,
           organisation, recordFormat, recordLength, delimiter, zero, blockSize, zero, device,
           attributeLevel, nullptr, origin);
  }
  ctx.parFileStatus = rc;
  if (rc != 0) {
    // The handle is cleared on failure, so CloseParameterFile and the next open see no file.
    ctx.parFile = nullptr;
    MsgPut(kMsgParamFile, MaskSecrets(name).c_str());
    MsgPutSystemError(rc & 0x00FFFFFF);
    if ((rc & 0x00FFFFFF) == EACCES) ShowGateRefusal(MaskSecrets(name));
    return rc;
  }
  // The run's container and outputs must not write over the file it takes its parameters from.
  HoldRunFile(BasicHandle(FioBasicHandle(ctx.parFile)));
  // A full name longer than a slot's length byte can say is kept as given (at most 255).
  char full[kTorqMaxPath];
  // The full path is kept only when it is found and short enough for the slot. Otherwise the name
  // as copied for the open is stored.
  const std::uint32_t n = F_GetFullPathName(name, sizeof full, full, nullptr);
  const bool whole = n > 0 && n <= kRunSlotTextMax;
  const std::size_t len = whole ? n : std::strlen(openName);
  ctx.parFileFullName[0] = static_cast<std::uint8_t>(len);
  std::memcpy(ctx.parFileFullName + 1, whole ? full : openName, len);
  ctx.parFileFullName[1 + len] = 0;
  return 0;
}

std::int32_t ReadParameterFile(RunContext& ctx, const char* name) {
  // Loops until a line has content. Blank lines and lines whose first non-blank byte is '!' or ';'
  // are skipped.
  for (;;) {
    std::int32_t rc = 0;
    std::int32_t length = 0;
    const std::int32_t capacity = static_cast<std::int32_t>(kParLineSize);
    fioget(ctx.parFile, rc, length, reinterpret_cast<std::uint8_t*>(ctx.parLine), capacity);
    // The end-of-file code 2 is passed up unchanged, and callers take it as the end rather than as
    // an error.
    if (rc == 2) return 2;
    if (rc == kFioNoDelimiter) {
      // The last line is still read; the warning names the file.
      MsgPut(kMsgParamFile, MaskSecrets(name).c_str());
      MsgPutError(1, kFioNoDelimiter);
    } else if (rc != 0) {
      ReportReadError(name, rc);
      return rc;
    }
    // The reported length is held within the line buffer's capacity before it is used as an index.
    if (length < 0) length = 0;
    if (length > capacity) length = capacity;
    // A NUL ends the line; a CR before the LF is not part of it.
    const void* nul = std::memchr(ctx.parLine, 0, static_cast<std::size_t>(length));
    if (nul) length = static_cast<std::int32_t>(static_cast<const char*>(nul) - ctx.parLine);
    if (length > 0 && ctx.parLine[length - 1] == '\r') --length;
    ctx.parLine[length] = '\0';
    ctx.lineLength = length;
    char* p = ctx.parLine;
    char* const end = ctx.parLine + length;
    while (p < end && static_cast<unsigned char>(*p) < 33) ++p;
    // Bytes below 33, blanks and control characters alike, are skipped, so "  ; note" is a comment
    // line.
    if (p == end || *p == '!' || *p == ';') continue;
    // keyword marks the first non-blank byte and token the line's end, and callers scan between
    // them. Trailing blanks stay in that range.
    ctx.keyword = p;
    ctx.token = end;
    return 0;
  }
}

void CloseParameterFile(RunContext& ctx) {
  // Does nothing when no file is open. Clearing the handle lets OpenParameterFile open the next
  // file.
  if (!ctx.parFile) return;
  std::int32_t rc = 0;
  fiocls(ctx.parFile, rc);
  ctx.parFile = nullptr;
}

std::int32_t ReadParameterBlock(RunContext& ctx) {
  const char* name = SlotText(ctx.parFileName);
  // The file is opened on the first block only; later calls read on from where the last block
  // stopped.
  if (!ctx.parFile) {
    const std::int32_t rc = OpenParameterFile(ctx, name);
    if (rc != 0) {
      ctx.parFilePending = 0;
      return rc;
    }
  }
  std::size_t used = 0;
  for (;;) {
    const std::int32_t rc = ReadParameterFile(ctx, name);
    // At end of file, the file is closed and parFilePending cleared, which ends the caller's
    // reading loop. An error does the same but returns its code.
    if (rc == 2) {
      CloseParameterFile(ctx);
      ctx.parFilePending = 0;
      break;
    }
    if (rc != 0) {
      CloseParameterFile(ctx);
      ctx.parFilePending = 0;
      return rc;
    }
    const char* p = ctx.keyword;
    const char* const end = ctx.token;
    // Items are rebuilt comma-terminated, and a line's items stop at its first blank or '!'. So
    // "a,,b ! x" adds "a,,b,", keeping the empty item for the parser to refuse.
    for (;;) {
      if (p < end && *p == ',') ++p;
      const char* start = p;
      while (p < end && *p != ',' && *p != ' ' && *p != '!') ++p;
      if (p > start || (p < end && *p == ',')) {
        // An item, or an empty one between two commas, which the parser refuses.
        Append(ctx, used, start, static_cast<std::size_t>(p - start));
        Append(ctx, used, ",", 1);
      }
      if (p >= end || *p != ',') break;
    }
    // Lines are taken whole; the mark is looked at between lines.
    if (used > kParBlockMark) break;
  }
  // The block is NUL-ended and handed to the parser as parse to textEnd. While pending is still
  // set, the file stays open for the next block.
  ctx.parBlock[used] = '\0';
  ctx.parse = ctx.parBlock;
  ctx.textEnd = ctx.parBlock + used;
  return 0;
}

std::int32_t GetPasswordFromFile(RunContext& ctx, bool* noneAsked) {
  bool none = false;
  // The password file goes through the same open and line routines as a parameter file, so no
  // parameter file may be open at this point.
  const char* name = SlotText(ctx.pafileName);
  std::int32_t rc = OpenParameterFile(ctx, name);
  if (rc != 0) return rc;
  for (;;) {
    rc = ReadParameterFile(ctx, name);
    if (rc == 2) {
      rc = 0;
      break;
    }
    if (rc != 0) break;
    char* p = ctx.keyword;
    char* const end = ctx.token;
    std::size_t n = 0;
    // The keyword runs to the first ',' or '=' and is lowered into value, at most kRunValueSize -
    // 1 bytes. parse is left at its end for the matcher and value readers.
    while (p + n < end && p[n] != ',' && p[n] != '=' && n + 1 < kRunValueSize) {
      ctx.value[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(p[n])));
      ++n;
    }
    ctx.value[n] = '\0';
    ctx.tokenLength = static_cast<std::int32_t>(n);
    ctx.parse = p + n;
    ctx.textEnd = end;
    const KeywordTable* table = nullptr;
    // Only keywords starting with c, l or p are looked up; any other letter is no match and ends
    // the reading below.
    switch (ctx.value[0]) {
      case 'c': table = &tabc; break;
      case 'l': table = &tabl; break;
      case 'p': table = &tabp; break;
      default: break;
    }
    const std::int32_t code = table ? ParKeyPar(ctx, *table) : kNoMatch;
    std::int32_t err = 0;
    switch (code) {
      case 141:
      case 142:
      case 143:
        // Once a password is held, later password lines are matched but ignored.
        if (ctx.passwordLength == 0) {
          err = code == 141 ? GetPasswordAscii(ctx) : code == 142 ? GetPasswordEbcdic(ctx) : GetPasswordHex(ctx);
          none = false;
        }
        break;
      case 146: {
        const std::int32_t mode = parval_str(ctx, tabcry);
        if (mode == kNoMatch) {
          err = 90;
        } else {
          ctx.cryptmode = mode;
          // cryptmode none drops any password read so far. It stays recorded in none until a later
          // password line is read.
          if (mode == 0) ctx.passwordLength = 0;
          none = mode == 0;
        }
        break;
      }
      case 147:
        err = GetPasswordAscii(ctx);
        // cryptmode 32 is set only after the password was read without error.
        if (err == 0) ctx.cryptmode = 32;
        none = false;
        break;
      case 149:
        // Only the first non-empty comment is kept, and a failed copy ends the reading with -1.
        if (ctx.tokenLength > 0 && !ctx.comment) {
          ctx.comment = rmStrDup(ctx.value);
          if (!ctx.comment) {
            err = -1;
          } else {
            ctx.commentLength = ctx.tokenLength;
          }
        }
        break;
      default:
        // Any other line ends the reading.
        CloseParameterFile(ctx);
        // noneAsked gets the state built by the lines before, just as it does at end of file.
        if (noneAsked) *noneAsked = none;
        return 0;
    }
    if (err != 0) {
      CloseParameterFile(ctx);
      // The failing line is reported with secrets masked across the whole line, so no password is
      // shown.
      MsgPutError(2, err, MaskSecrets(ctx.keyword, SecretReach::kLine).c_str());
      return err;
    }
  }
  CloseParameterFile(ctx);
  // rc is 0 after end of file; otherwise it is the read error, which ReadParameterFile has already
  // reported.
  if (noneAsked) *noneAsked = none;
  return rc;
}
