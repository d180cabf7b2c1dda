/*
 * Wraps the reader and writer classes behind plain functions on an opaque handle. Each function
 * first checks for a null handle; a null handle sets LastBasicIoError to 6 (kIoErrorInvalidHandle)
 * and fails, except for the query functions, which return a fixed answer. Creation and deletion
 * choose the concrete class from the I/O type. Calls that only one direction has check IoType, and
 * on the wrong object they fall back to the virtual Get or Write, so the error is the one a normal
 * call of that direction gives. Copying reads take the in-place pointer from Get and copy from it
 * at once.
 */
#include "fio/buffered_file_api.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "support/debug_log.h"

// Set only on failures and never reset here, so it keeps the code of the most recent failure that
// had no object to hold it.
std::int32_t LastBasicIoError = 0;

namespace {

// Builds a reader or writer; with `stdIo` one on the standard stream. Objects and buffers
// come from the counting heap; running out of memory gives null, never an exception.
TBasicIo* CreateObject(int type, bool stdIo) {
  // Any type other than 0 or 1 fails with 12 before anything is allocated.
  if (type != kBasicIoInput && type != kBasicIoOutput) {
    LastBasicIoError = static_cast<std::int32_t>(kIoErrorInvalidAccess);
    return nullptr;
  }
  // A failed allocation throws std::bad_alloc; catching it here turns it into a null result with
  // ENOMEM, so callers only have to test for null.
  try {
    if (type == kBasicIoInput) return stdIo ? new TBasicIoRead(1) : new TBasicIoRead();
    return stdIo ? new TBasicIoWrite(1) : new TBasicIoWrite();
  } catch (const std::bad_alloc&) {
    LastBasicIoError = ENOMEM;
    return nullptr;
  }
}

void DeleteObject(TBasicIo* handle) {
  // IoType 0 or 1 picks the concrete class to delete. Any other value is deleted through the
  // TCustomIo pointer, which still reaches the right destructor because TBasicIo's destructor is
  // virtual.
  auto* object = static_cast<TCustomIo*>(handle);
  switch (object->IoType()) {
    case kBasicIoInput:
      delete static_cast<TBasicIoRead*>(object);
      break;
    case kBasicIoOutput:
      delete static_cast<TBasicIoWrite*>(object);
      break;
    default:
      delete object;
      break;
  }
}

bool NullHandle(const TBasicIo* handle) {
  if (handle) return false;
  LastBasicIoError = static_cast<std::int32_t>(kIoErrorInvalidHandle);
  return true;
}

int ReadCopy(TBasicIo* handle, void* destination, std::uint32_t length, std::uint32_t* got,
             bool update) {
  if (NullHandle(handle)) return 0;
  void* data = nullptr;
  std::uint32_t count = 0;
  // The pointer Get hands out stays valid only until the next Get, GetUpdate, Rewind, Endwind or
  // SetPosition, so the bytes are copied before anything else runs. With update set, GetUpdate
  // delivers the current record again from its start.
  const int ok = update ? handle->GetUpdate(&data, length, &count)
                        : handle->Get(&data, length, &count);
  if (!ok) {
    if (got) *got = 0;
    // The object's error is copied into the global as well, so LastBasicError also reports it.
    LastBasicIoError = static_cast<std::int32_t>(handle->LastError());
    return 0;
  }
  // A count of 0 (end of the data) copies nothing. A null destination still consumes the bytes
  // without copying them.
  if (count && destination) std::memcpy(destination, data, count);
  if (got) *got = count;
  return 1;
}

}  // namespace

TBasicIo* BasicIoCreate(int type) { return CreateObject(type, false); }

TBasicIo* BasicStdIoCreate(int type) { return CreateObject(type, true); }

TBasicIo* BasicSinkCreate(ByteSink& sink) {
  try {
    return new TBasicIoWrite(sink);
  } catch (const std::bad_alloc&) {
    LastBasicIoError = ENOMEM;
    return nullptr;
  }
}

void BasicIoDelete(TBasicIo* handle) {
  if (!handle) return;
  DeleteObject(handle);
  OutputDebugLog("BasicIoDelete %p", static_cast<void*>(handle));
}

int BasicOpenFile(TBasicIo* handle, const char* name, std::uint32_t flags) {
  return NullHandle(handle) ? 0 : handle->Open(name, flags);
}

int BasicCreateFile(TBasicIo* handle, const char* name, std::uint32_t flags) {
  return NullHandle(handle) ? 0 : handle->Create(name, flags);
}

TBasicIo* BasicCreateFileEx(const char* name, int type, std::uint32_t a, std::uint32_t b,
                            std::uint32_t c) {
  TBasicIo* object = CreateObject(type, false);
  if (!object) return nullptr;
  // The object's error must be read before DeleteObject, because the object is gone afterwards and
  // the caller never receives its handle.
  if (object->CreateFileEx(name, static_cast<std::uint32_t>(type), a, b, c)) return object;
  LastBasicIoError = static_cast<std::int32_t>(object->LastError());
  DeleteObject(object);
  return nullptr;
}

int BasicRead(TBasicIo* handle, void* destination, std::uint32_t length, std::uint32_t* got) {
  return ReadCopy(handle, destination, length, got, false);
}

int BasicReadUpdate(TBasicIo* handle, void* destination, std::uint32_t length,
                    std::uint32_t* got) {
  return ReadCopy(handle, destination, length, got, true);
}

int BasicGet(TBasicIo* handle, void** data, std::uint32_t length, std::uint32_t* got) {
  return NullHandle(handle) ? 0 : handle->Get(data, length, got);
}

int BasicGetUpdate(TBasicIo* handle, void** data, std::uint32_t length, std::uint32_t* got) {
  return NullHandle(handle) ? 0 : handle->GetUpdate(data, length, got);
}

int BasicGetRun(TBasicIo* handle, void** data, std::uint32_t unit, std::uint32_t most,
                std::uint32_t* got) {
  if (NullHandle(handle)) return 0;
  auto* object = static_cast<TCustomIo*>(handle);
  // The other direction answers as its own Get does (12).
  if (object->IoType() != kBasicIoInput) return handle->Get(data, 0, got);
  return static_cast<TBasicIoRead*>(object)->GetRun(data, unit, most, got);
}

int BasicWriteRoom(TBasicIo* handle, void** room, std::uint32_t* size, std::uint32_t* starts) {
  if (NullHandle(handle)) return 0;
  auto* object = static_cast<TCustomIo*>(handle);
  // The reader's Write fails with 12 (kIoErrorInvalidAccess), so WriteRoom on a reader reports the
  // same error as a plain write would.
  if (object->IoType() != kBasicIoOutput) return handle->Write(nullptr, 0, nullptr);
  return static_cast<TBasicIoWrite*>(object)->WriteRoom(room, size, starts);
}

int BasicWriteCommit(TBasicIo* handle, std::uint32_t length) {
  if (NullHandle(handle)) return 0;
  auto* object = static_cast<TCustomIo*>(handle);
  if (object->IoType() != kBasicIoOutput) return handle->Write(nullptr, 0, nullptr);
  return static_cast<TBasicIoWrite*>(object)->WriteCommit(length);
}

int BasicWrite(TBasicIo* handle, const void* data, std::uint32_t length, std::uint32_t* written) {
  return NullHandle(handle) ? 0 : handle->Write(data, length, written);
}

int BasicWriteUpdate(TBasicIo* handle, const void* data, std::uint32_t length,
                     std::uint32_t* written) {
  return NullHandle(handle) ? 0 : handle->WriteUpdate(data, length, written);
}

int BasicUnget(TBasicIo* handle) { return NullHandle(handle) ? 0 : handle->Unget(); }

int BasicRewind(TBasicIo* handle) { return NullHandle(handle) ? 0 : handle->Rewind(); }

int BasicEndwind(TBasicIo* handle) { return NullHandle(handle) ? 0 : handle->Endwind(); }

int BasicClose(TBasicIo* handle) { return NullHandle(handle) ? 0 : handle->Close(); }

int BasicSysAttributes(TBasicIo* handle, std::uint32_t delimiter, std::int32_t recordFormat,
                       std::int32_t fillByte, std::int32_t* level, void* vector) {
  if (NullHandle(handle)) return 0;
  return handle->GetSysAttributes(delimiter, recordFormat, fillByte, level, vector);
}

FileHandle BasicHandle(TBasicIo* handle) {
  // A null handle gives kInvalidFile rather than 0, because 0 is standard input here.
  return handle ? handle->Handle() : torq::platform::kInvalidFile;
}

const struct stat* BasicOpenedState(TBasicIo* handle) { return handle ? handle->OpenedState() : nullptr; }

int BasicIsOpen(TBasicIo* handle) { return handle ? handle->IsOpen() : 0; }

std::int64_t BasicConsumed(TBasicIo* handle) {
  // dynamic_cast gives null for a null handle and for a writer, so both cases return -1.
  auto* reader = dynamic_cast<TBasicIoRead*>(handle);
  return reader != nullptr && reader->IsOpen() ? reader->Consumed() : -1;
}

void BasicWipeBuffer(TBasicIo* handle) {
  if (handle) handle->WipeBuffer();
}

std::uint32_t BasicLastError(TBasicIo* handle) {
  // A null handle answers 6 without changing LastBasicIoError.
  return handle ? handle->LastError() : kIoErrorInvalidHandle;
}

std::uint32_t BasicSystemError(TBasicIo* handle) {
  // For a null handle, code 6 is passed through the same mapping, so it comes back as EBADF.
  return handle ? handle->SystemError() : TBasicIo::IoErrorAsSystemError(kIoErrorInvalidHandle);
}

std::int32_t LastBasicError() { return LastBasicIoError; }
