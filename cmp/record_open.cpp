// Opening a TORQFILE through the record interface: the handle (trqopn), the container file
// (trqopd), the container with its matrix buffer and coder (trqopf), the options and the
// coder switch between members on reading.
#include <cstring>

#include "cmp/buffer_sizes.h"
#include "cmp/cmp.h"
#include "cmp/record_interface.h"
#include "cmp/record_matrix_buffer.h"
#include "cmp/record_release.h"
#include "cmp/security_calls.h"
#include "fio/fio.h"
#include "support/heap.h"

namespace {

// Record formats fiopen may report; unless device is 7, trqopd accepts only these three.
constexpr std::int32_t kFormatVar2b = 0;
constexpr std::int32_t kFormatFix = 1;
constexpr std::int32_t kFormatText = 3;
// On reading trqopd always passes this as the format; on writing it is added to a non-negative
// format (1 becomes 257) and subtracted from a negative one.
constexpr std::int32_t kContainerFormats = 256;  // the record layer's container representations
// Treated like kFormatVar2b when the record length is adjusted; on writing it is replaced by 0
// before the subtraction, so it reaches fiopen as -256.
constexpr std::int32_t kNotGivenWord = static_cast<std::int32_t>(0x80000001u);
constexpr std::int32_t kMinRecordLength = 80;
// Bounds on the container record length, checked on writing only and after the var2b prefix is
// added back.
constexpr std::int32_t kMaxRecordLength = 32760;
constexpr std::int32_t kMaxBlockLength = 65532;
// Longest container record method 1 may write: with method 1 a 4096-byte record fails with
// kTrqBadRecordLength.
constexpr std::int32_t kMax7BitRecordLength = 4095;
constexpr std::int32_t kDefaultBufferSize = 32768;
constexpr std::int32_t kDefaultRecordLength = 512;
// Crypt modes sit in the high nibble of a mode word, beside the method in the low nibble.
constexpr std::int32_t kCryptTorq = 16;
constexpr std::int32_t kCryptAes = 32;
constexpr std::uint8_t kOriginWindows = 224;

// The four container errors below carry kTrqTag already and are returned without TrqTagged.
constexpr std::uint32_t Tag(std::uint32_t code) { return code | kTrqTag; }
constexpr std::int32_t kBadFileType = static_cast<std::int32_t>(Tag(33));
constexpr std::int32_t kBadRecordFormat = static_cast<std::int32_t>(Tag(34));
constexpr std::int32_t kBadContainerLength = static_cast<std::int32_t>(Tag(35));
constexpr std::int32_t kBadBlockLength = static_cast<std::int32_t>(Tag(36));

// The ModeWords a container can carry; any other low byte is taken as ADC.
constexpr bool AcceptedModeWord(std::int32_t w) {
  // 0x13 and 0x23 are method 3 under crypt 16 and 32. Example: 0x15 is refused, and on writing its
  // crypt nibble 16 makes trqopf fail, while 0x35 is simply replaced by 3.
  switch (w) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x13: case 0x23:
    case 0x04: case 0x14: case 0x24: case 0x08: case 0x09:
      return true;
    default:
      return false;
  }
}

// The container file's defaults when the caller gives none: fixed 512-byte records on writing
// (the record layer's own recognition on reading).
struct FileDefaults {
  // With the null name trqopd keeps the name trqopn stored and copies nothing back.
  std::int32_t nameLength = kTrqFileNameCapacity;
  std::int32_t organisation = 0;
  std::int32_t recordFormat = kFormatFix;
  std::int32_t recordLength = kDefaultRecordLength;
  std::uint32_t delimiter = 0;
  std::int32_t passThrough = 0;
  std::int32_t blockLength = 0;
  std::int32_t closeDisposition = 0;
  std::int32_t device = 0;
};

// The mode word is overwritten with the handle's crypt mode, so its method nibble is 0.
struct ContainerDefaults {
  std::int32_t formatLevel = 0;
  std::int32_t charCode = 1;
  std::int32_t modeWord = 0;
  std::int32_t bufferSize = kDefaultBufferSize;
  std::int32_t security = 0;
  std::int32_t mostRecords = 0;
  std::int32_t fixedBlock = 1;
};

// trqopn passes 0 so the container opens too; trqopf passes 1 so trqopd does not call back into
// trqopf.
void OpenFileWithDefaults(RecordHandle*& slot, std::int32_t& rc, std::int32_t containerOnly) {
  FileDefaults d;
  trqopd(slot, rc, containerOnly, d.nameLength, nullptr, d.organisation, d.recordFormat,
         d.recordLength, d.delimiter, d.passThrough, d.blockLength, d.closeDisposition, d.device);
}

void OpenContainerWithDefaults(RecordHandle*& slot, std::int32_t& rc) {
  ContainerDefaults d;
  d.modeWord = slot->cryptMode;
  trqopf(slot, rc, d.formatLevel, d.charCode, d.modeWord, d.bufferSize, d.security,
         d.mostRecords, nullptr, d.fixedBlock, nullptr, nullptr);
}

// Null, empty or blank-led names leave an empty field; longer names are cut to kTrqExitNameSize -
// 1 characters, always terminated.
void CopyExitName(char (&field)[kTrqExitNameSize], const char* name) {
  field[0] = '\0';
  if (!name || name[0] == '\0' || name[0] == ' ') return;
  std::size_t n = 0;
  while (n + 1 < kTrqExitNameSize && name[n] != '\0') {
    field[n] = name[n];
    ++n;
  }
  field[n] = '\0';
}

// Closes what trqopf made before it failed: the control block and the container file.
void UndoContainer(RecordHandle& h) {
  std::uint32_t blocks = 0, low = 0, high = 0;
  std::int32_t rc = 0;
  if (h.container) {
    cmpcls(h.container, rc, blocks, low, high);
    h.closeCounters[0] = static_cast<std::int32_t>(blocks);
    h.closeCounters[1] = static_cast<std::int32_t>(low);
    h.closeCounters[2] = static_cast<std::int32_t>(high);
  }
  // Runs whether or not a container exists, so a failure before cmpopn still closes the file.
  if (h.file) fiocls(h.file, rc);
}

}  // namespace

// Allocates and fills the handle and, when no attributes are given, opens file and container with
// defaults; every failure releases the handle.
void trqopn(RecordHandle*& slot, std::int32_t& rc, const std::int32_t& attributesGiven,
            const std::int32_t& openMode, const char* fileName, const std::int32_t& optionWord) {
  slot = static_cast<RecordHandle*>(rmHeapAlloc(sizeof(RecordHandle)));
  if (!slot) {
    rc = kTrqBadCall;
    return;
  }
  RecordHandle& h = *slot;
  // new_file accepts a handle only when self points back to it.
  h.self = slot;
  h.callState = kTrqOpened;
  h.optionWord = optionWord;
  rc = 0;
  const std::size_t length = fileName ? std::strlen(fileName) : 0;
  if (length >= kTrqFileNameSize) {
    rc = kTrqBadName;
  } else {
    if (length) std::memcpy(h.fileName, fileName, length);
    h.nameLength = static_cast<std::int32_t>(length);
    // Only open modes 0, 1, 2 and 9 pass; trqopf refuses mode 9 with security level 2.
    if (openMode < 0 || (openMode > 2 && openMode != 9)) rc = kTrqBadOpenMode;
  }
  if (rc == 0) {
    h.openMode = openMode;
    // Mode 0 reads; every other accepted mode writes, and the rest of the code tests direction !=
    // 0 for writing.
    h.direction = openMode != 0 ? 1 : 0;
    // Kept on reading; on writing trqopf replaces it with the caller's value clamped to the
    // method's maximum.
    h.mostRecords = 255;
    h.gapMapLength = h.direction ? 0 : kTrqGapMapCapacity;
    if (attributesGiven == 0) {
      OpenFileWithDefaults(slot, rc, 0);
      rc = TrqTagged(rc);
    }
  }
  if (rc != 0 && slot) TrqRelease(slot);
}

void trqopd(RecordHandle*& slot, std::int32_t& rc, const std::int32_t& containerOnly,
            std::int32_t& nameLength, char* fileName, std::int32_t& organisation,
            std::int32_t& recordFormat, std::int32_t& recordLength, std::uint32_t& delimiter,
            const std::int32_t& passThrough, std::int32_t& blockLength,
            std::int32_t& closeDisposition, std::int32_t& device) {
  RecordHandle* const hp = TrqHandle(&slot);
  // The handle must carry kTrqOpened and have callState below 5.
  if (!hp || hp->callState >= 5 || !(hp->callState & kTrqOpened)) {
    rc = kTrqBadCall;
    return;
  }
  RecordHandle& h = *hp;
  // Set before any check can fail, so a trqopf after a failed trqopd does not reopen the file but
  // tests h.file.
  h.callState |= kTrqFileOpen;
  rc = 0;
  // Cleared first so a failed open leaves no attributes from an earlier call.
  h.organisation = h.recordFormat = h.recordLength = h.blockLength = 0;
  h.closeDisposition = h.device = h.systemHeaderKind = 0;
  h.delimiter = 0;
  h.origin[0] = 0;
  h.origin[1] = kOriginWindows;
  // A null or empty name keeps the one from trqopn.
  if (fileName && fileName[0] != '\0') {
    const std::size_t length = std::strlen(fileName);
    if (length >= kTrqFileNameSize) {
      rc = kTrqBadName;
      return;
    }
    std::memcpy(h.fileName, fileName, length + 1);
    h.nameLength = static_cast<std::int32_t>(length);
  }

  // On reading the caller's format is ignored; 256 is not var2b, so no length adjustment follows.
  if (h.direction == 0) recordFormat = kContainerFormats;
  const bool var2b = recordFormat == kFormatVar2b || recordFormat == kNotGivenWord;
  // Example: 512 reaches fiopen as 510 and 0 as 2; the 2 is added back after fiopen.
  if (var2b) recordLength += recordLength < 1 ? 2 : -2;  // the 2-byte prefix counts itself
  if (h.direction != 0) {
    if (recordFormat >= 0)
      recordFormat += kContainerFormats;
    else
      recordFormat = (recordFormat == kNotGivenWord ? 0 : recordFormat) - kContainerFormats;
  }
  // Out-of-range dispositions and devices fall back to 0 rather than failing.
  if (closeDisposition < -3 || closeDisposition > 3) closeDisposition = 0;
  if (device < -4 || device > 7) device = 0;

  std::int32_t capacity = kTrqFileNameCapacity;
  // On reading fiopen is asked for attribute level 44 into h.attributes; the level left here is
  // stored as systemHeaderKind.
  std::int32_t attributeLevel = h.direction == 0 ? 44 : 0;
  static const char kDefaultName[] = "=TORQFILE";
  fiopen(h.file, rc, h.openMode, h.exitWord1, closeDisposition, h.fillPair, kDefaultName,
         capacity, h.fileName, organisation, recordFormat, recordLength, delimiter, passThrough,
         blockLength, h.exitWord2, device, attributeLevel, h.attributes, h.origin);
  h.fileName[kTrqFileNameSize - 1] = '\0';
  // The close's own code is dropped so fiopen's tagged code stays in rc.
  if (rc != 0) {
    rc = TrqTagged(rc);
    if (h.file) {
      std::int32_t ignored = 0;
      fiocls(h.file, ignored);
    }
    return;
  }
  if (device != 7) {
    if (organisation != 0)
      rc = kBadFileType;
    else if (recordFormat != kFormatVar2b && recordFormat != kFormatFix &&
             recordFormat != kFormatText)
      rc = kBadRecordFormat;
    else if (blockLength != 0 && (blockLength < 80 || blockLength > kMaxBlockLength))
      rc = kBadBlockLength;
  }
  // Length as fiopen reported it, stored as containerRecordLength: var2b 510 gives 510 here and
  // 512 in recordLength.
  const std::int32_t blockSize = recordLength;
  if (rc == 0 && recordFormat == kFormatVar2b) recordLength += 2;
  // Example on writing: var2b 32759 becomes 32761 and fails.
  if (rc == 0 && h.direction != 0 &&
      (recordLength < kMinRecordLength || recordLength > kMaxRecordLength))
    rc = kBadContainerLength;
  if (rc != 0) {
    std::int32_t ignored = 0;
    fiocls(h.file, ignored);
    return;
  }

  h.organisation = organisation;
  h.recordFormat = recordFormat;
  h.recordLength = recordLength;
  h.containerRecordLength = blockSize;
  h.blockLength = blockLength;
  h.closeDisposition = closeDisposition;
  h.device = device;
  h.delimiter = delimiter;
  h.passThrough = passThrough;
  h.systemHeaderKind = attributeLevel;
  h.nameLength = static_cast<std::int32_t>(std::strlen(h.fileName));
  // A terminator is written at fileName[n], so the caller's buffer needs nameLength + 1 bytes; a
  // 20-character name with nameLength 8 returns 8 characters.
  if (fileName && nameLength > 0) {
    const std::int32_t n = h.nameLength < nameLength ? h.nameLength : nameLength;
    std::memcpy(fileName, h.fileName, static_cast<std::size_t>(n));
    fileName[n] = '\0';
    nameLength = n;
  }
  if (containerOnly == 0) OpenContainerWithDefaults(slot, rc);
}

void trqopf(RecordHandle*& slot, std::int32_t& rc, std::int32_t& formatLevel,
            std::int32_t& charCode, std::int32_t& modeWord, std::int32_t& bufferSize,
            std::int32_t& security, std::int32_t& mostRecords, const void*,
            std::int32_t& fixedBlock, const char* exitName1, const char* exitName2) {
  RecordHandle* const hp = TrqHandle(&slot);
  if (!hp || hp->callState > kTrqContainerOpen) {
    rc = kTrqBadCall;
    return;
  }
  RecordHandle& h = *hp;
  rc = 0;
  // A handle without a file gets a default one; containerOnly 1 keeps trqopd from opening the
  // container again.
  if (h.callState <= kTrqFileOpen) {
    OpenFileWithDefaults(slot, rc, 1);
    if (rc != 0) {
      rc = TrqTagged(rc);
      return;
    }
  }
  if (!h.file) {  // a trqopd that failed
    rc = kTrqBadCall;
    return;
  }
  h.callState |= kTrqContainerOpen;

  if (charCode != 0 && charCode != 1) charCode = 1;
  const bool writing = h.direction != 0;
  if (!AcceptedModeWord(modeWord & 0xFF)) {
    // A crypt mode must not fall away unnoticed into an unencrypted method.
    const std::int32_t crypt = modeWord & 0xF0;
    if (writing && (crypt == kCryptTorq || crypt == kCryptAes)) rc = kTrqBadMethod;
    modeWord = 3;
  }
  // Null for an unknown method, in which case mostRecords is clamped to 255.
  const RecordMethod* method = TrqMethod(modeWord & 15);
  // On writing the caller's method and crypt mode are stored now; crypt 32 also sets the security
  // flag, which later forces security 2 for methods 3 and 4.
  if (rc == 0 && writing) {
    h.method = modeWord & 15;
    h.cryptMode = modeWord & 0xF0;
    if (h.cryptMode == kCryptAes) h.securityFlag = 1;
    if (h.method == 1 && h.containerRecordLength > kMax7BitRecordLength) rc = kTrqBadRecordLength;
    if (security < 0 || security > 1) security = 0;
    const std::int32_t top = method ? method->mostRecords : 255;
    // Example: 0 or 300 against a method maximum of 255 becomes 255.
    if (mostRecords < 1 || mostRecords > top) mostRecords = top;
  }
  if (fixedBlock != 0 && fixedBlock != 1) fixedBlock = 1;
  CopyExitName(h.exitName1, exitName1);
  CopyExitName(h.exitName2, exitName2);
  // Only mode word 1 counts as seven-bit and needs fix or text records; every other method needs
  // var2b or fix.
  if (rc == 0 && writing) {
    const bool sevenBit = modeWord == 1;
    const std::int32_t f = h.recordFormat;
    if (sevenBit ? (f != kFormatFix && f != kFormatText) : (f != kFormatVar2b && f != kFormatFix))
      rc = kBadRecordFormat;
    // A short fixed record would be padded outside the block; the reader cannot tell it.
    if (!sevenBit && f == kFormatFix) fixedBlock = 1;
    if (h.method == 3 || h.method == 4) {
      bufferSize = 65536;
      if (h.securityFlag) security = 2;
    } else if (modeWord == 8) {
      bufferSize = Dc8BufferSize(bufferSize);
    }
    // The security records number members from the open: behind members already in the file
    // a reader finds them out of step, so they are never added.
    if (rc == 0 && h.openMode == 9 && security == 2) rc = kTrqAddSecured;
    if (rc == 0 && !TrqMethodHasCoder(h.method)) rc = kTrqBadMethod;
  }
  // cmpopn has not run yet, so this closes the file trqopd opened.
  if (rc != 0) {
    UndoContainer(h);
    return;
  }

  // A copy, so whatever cmpopn does with it leaves containerRecordLength unchanged.
  std::int32_t blockSize = h.containerRecordLength;
  cmpopn(h.container, rc, h.direction, formatLevel, charCode, bufferSize, modeWord, security,
         fixedBlock, blockSize, h.file, h.optionWord, nullptr,
         reinterpret_cast<const std::uint8_t*>(h.exitName1),
         reinterpret_cast<const std::uint8_t*>(h.exitName2));
  // Security reported by the container counts as success; when trqset asked to skip member MACs,
  // cmpset runs and its rc is checked below.
  if (rc == kCmpSecurityOn) {
    h.securityFlag = 1;
    rc = 0;
    if (h.memberMacSkip == 1) {
      const std::int32_t one = 1;
      cmpset(h.container, rc, one, one);
    }
  } else if (rc == kCmpNoPassword && !writing) {
    h.passwordNeeded = 1;
    rc = 0;
  }
  if (rc != 0) {
    UndoContainer(h);
    return;
  }

  h.charCode = h.memberCharCode = charCode;
  h.formatLevel = h.memberFormatLevel = formatLevel;
  h.method = modeWord & 15;
  h.memberMode = modeWord;
  h.cryptMode = modeWord & 0xF0;
  h.memberBufferSize = bufferSize;
  h.fixedBlock = fixedBlock;
  h.passwordGiven = 0;
  h.securityOption = security;
  // Security 0 or 8 give header state 128; any other level becomes the state itself.
  h.headerState = (security == 0 || security == 8) ? 128 : security;
  if (writing) h.mostRecords = mostRecords;

  // Looked up again because h.method is now taken from the mode word as it stands after cmpopn.
  method = TrqMethod(h.method);
  if (!TrqMethodHasCoder(h.method)) {
    rc = kTrqBadMethod;
  } else {
    // The matrix is allocated before the coder opens; any failure undoes both the matrix and the
    // container.
    rc = TrqAllocateMatrix(h, *method, bufferSize);
    if (rc == 0) rc = method->openCoder(h);
  }
  if (rc != 0) {
    TrqFreeMatrix(h);
    UndoContainer(h);
    return;
  }
  bufferSize = h.bufferSize;
  h.recordsInMatrix = 0;
}

// what 1 sets the crypt mode, what 2 the security flag. To affect an open it must precede trqopf,
// which reads memberMacSkip only when cmpopn reports security and overwrites cryptMode from the
// mode word.
void trqset(RecordHandle*& slot, std::int32_t& rc, const std::int32_t& what,
            const std::int32_t& value) {
  RecordHandle* const h = TrqHandle(&slot);
  if (!h) {
    rc = kTrqBadCall;
    return;
  }
  rc = 0;
  if (what == 1) {
    if (value == kCryptTorq || value == kCryptAes)
      h->cryptMode = value;
    else
      rc = kTrqBadValue;
  } else if (what == 2) {
    if (value == 1) {
      h->securityFlag = 1;
      h->memberMacSkip = 0;
    } else if (value == 0 || value == 3) {
      h->securityFlag = 0;
      h->memberMacSkip = 1;
    } else {
      rc = kTrqBadValue;
    }
  } else {
    rc = kTrqUnknownWhat;
  }
}

// Hands a password to an open container coded with method 3 or 4; anything else, or a negative
// length, gives kTrqPassword.
void trqpwd(RecordHandle*& slot, std::int32_t& rc, const std::int32_t& length,
            const std::uint8_t* password) {
  RecordHandle* const h = TrqHandle(&slot);
  if (!h) {
    rc = kTrqBadCall;
    return;
  }
  // Only the block coders carry a password.
  if ((h->method != 3 && h->method != 4) || !TrqMethodHasCoder(h->method) || !h->container ||
      length < 0) {
    rc = kTrqPassword;
    return;
  }
  rc = 0;
  std::int32_t n = length;
  cmppwd(h->container, rc, n, password);
  // A password the container does not take changes nothing.
  if (rc != 0) return;
  // A writer with no crypt mode set takes crypt 16.
  if (h->direction != 0 && h->cryptMode == 0) h->cryptMode = kCryptTorq;
  h->passwordLength = length;
  h->passwordGiven = 1;
}

// Switches coder between members: the coder is reopened only when char code or method changes, and
// the matrix is reallocated when the buffer grows or the coder entry differs.
std::int32_t new_file(RecordHandle* handle, std::int32_t modeWord, std::int32_t charCode,
                      std::int32_t formatLevel, std::int32_t bufferSize) {
  if (!handle || handle->self != handle) return kTrqBadCall;
  RecordHandle& h = *handle;
  const std::int32_t method = modeWord & 15;
  const RecordMethod* const from = TrqMethod(h.method);
  const RecordMethod* const to = TrqMethod(method);
  // Checked before anything closes, so an unknown method leaves the current coder running.
  if (!TrqMethodHasCoder(method)) return kTrqBadMethod;
  if (charCode != h.charCode || method != h.method) {
    std::int32_t closeWord = 0;
    // Closed while h still holds the old method and char code; the close word is ignored.
    if (from && from->closeCoder) from->closeCoder(h, closeWord);
    h.formatLevel = formatLevel;
    h.charCode = charCode;
    h.method = method;
    // On failure h already carries the new method and char code, with no coder open.
    if (const std::int32_t rc = to->openCoder(h)) return rc;
  }
  // A larger buffer, or another coder family, brings a new matrix buffer.
  if (bufferSize > h.bufferSize || to != from || !h.matrixBuffer)
    return TrqAllocateMatrix(h, *to, bufferSize > h.bufferSize ? bufferSize : h.bufferSize);
  return 0;
}
