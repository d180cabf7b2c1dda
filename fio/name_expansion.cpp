/*
 * Expands a length-prefixed name pattern into full paths, one path per call, and deletes the files
 * of a length-prefixed name list. `filpas` keeps a heap context in the caller's slot and checks
 * the context's self word on every call. The first name call opens a folder search with FindFirst,
 * and later calls step it with FindNext. After each name it sets function to "next", so the caller
 * simply calls again until rc is 2, then releases the context with the end code. `fioera` deletes
 * each listed name literally and stops at the first failure.
 */
#include "fio/name_expansion.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "support/debug_log.h"
#include "support/heap.h"
#include "support/paths.h"
#include "support/platform/file_io.h"
#include "support/files/folder_listing.h"
#include "support/platform/find_files.h"

namespace {

// The same tag as FioSystemError: 0x0F000000 with the error number kept in the low 24 bits.
constexpr std::int32_t kSystemErrorTag = 0x0F000000;

// The pattern's text: at most its length byte's count, ending early at a NUL.
std::string_view PatternText(const std::uint8_t* pattern) {
  if (!pattern) return {};
  const auto* text = reinterpret_cast<const char*>(pattern + 1);
  const std::size_t n = pattern[0];
  // A NUL inside the counted text ends it early: length byte 5 over "ab\0cd" gives "ab".
  const void* nul = std::memchr(text, '\0', n);
  return {text, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : n};
}

// Shortcut files of the originating platform are never inputs.
bool IsShortcut(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // Only an extension after the last slash counts: "/x/a.LNK" is a shortcut, while "/x.lnk/a" (dot
  // before the slash) and "a.lnkx" (five characters from the dot) are not.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return path.size() - dot == 4 && strncasecmp(path.c_str() + dot, ".lnk", 4) == 0;
}

void ReleaseContext(FilpasContext*& slot) {
  // The search is closed before its context is freed, so no search outlives the block that points
  // to it.
  torq::FindClose(slot->search);
  rmHeapFree0(&slot);
}

void SetResult(std::uint8_t* result, const char* text, std::size_t n) {
  if (!result) return;
  // The result needs n + 2 bytes; callers keep n within kFilpasMaxPath, so the length byte and the
  // closing NUL always fit.
  result[0] = static_cast<std::uint8_t>(n);
  if (n) std::memcpy(result + 1, text, n);
  result[n + 1] = 0;
}

}  // namespace

void filpas(FilpasContext*& slot, std::int32_t& rc, std::int32_t& function,
            const std::uint8_t* pattern, std::uint8_t* result) {
  rc = 0;
  if (function == kFilpasEnd) {
    if (slot) {
      // A null slot at the end is accepted and left alone; a foreign block gives -1 and is not
      // freed.
      if (slot->self != slot) {
        rc = -1;
        return;
      }
      ReleaseContext(slot);
    }
    return;
  }

  const std::string_view text = PatternText(pattern);
  // The empty pattern is delivered once: the first call returns the empty name and switches to
  // "next", and the second call gives 2.
  if (text.empty()) {
    if (function == kFilpasNext) {
      rc = 2;
    } else {
      function = kFilpasNext;
      SetResult(result, "", 0);
    }
    return;
  }

  if (!slot) {
    // The counting heap hands out zero-filled blocks, so searching and search start at 0 and the
    // first name call opens a new search.
    slot = static_cast<FilpasContext*>(rmHeapAlloc(sizeof(FilpasContext)));
    if (!slot) {
      rc = -1;
      return;
    }
    slot->self = slot;
  } else if (slot->self != slot) {
    rc = -1;
    return;
  }
  FilpasContext& ctx = *slot;

  // Asking creates the context but opens no search; the caller then goes on with "next".
  if (function == kFilpasAsk) {
    ctx.wildcards = torq::platform::HasWildcards(text) ? 1 : 0;
    if (ctx.wildcards) rc = 1;
    function = kFilpasNext;
    return;
  }

  for (;;) {
    const std::string* path = nullptr;
    if (!ctx.searching) {
      int error;
      try {
        const std::string name(text);
        error = torq::FindFirst(name.c_str(), ctx.search, path);
      } catch (const std::bad_alloc&) {
        error = ENOMEM;
      }
      // ENOENT and ENOTDIR mean nothing matched, ENOMEM becomes -1, and any other error is passed
      // on tagged.
      if (error) {
        // Nothing there is "no name"; an unreadable directory says why.
        if (error == ENOENT || error == ENOTDIR)
          rc = 2;
        else if (error == ENOMEM)
          rc = -1;
        else
          rc = kSystemErrorTag | (error & 0xFFFFFF);
        return;
      }
      ctx.wildcards = torq::platform::HasWildcards(text) ? 1 : 0;
      ctx.searching = 1;
    } else {
      // Each later call resumes the open search; when it is exhausted, rc is 2 and the search
      // stays open until the end call.
      path = ctx.search ? torq::FindNext(*ctx.search) : nullptr;
      if (!path) {
        rc = 2;
        return;
      }
    }
    // Shortcuts are passed over by looping, and the loop now takes the FindNext branch because
    // searching is 1.
    if (IsShortcut(*path)) continue;

    function = kFilpasNext;
    char full[260];
    // A ".." after a link counts from where the link led: it is left to the walk.
    const std::uint32_t n = F_GetWalkedPathName(path->c_str(), sizeof full, full);
    if (n == 0) {
      rc = kSystemErrorTag | (errno & 0xFFFFFF);
      return;
    }
    // Anything over 254 characters cannot be counted by the length byte, so it is refused with
    // ENAMETOOLONG.
    if (n > kFilpasMaxPath) {
      // A length byte cannot count it: refused, never cut or wrapped.
      OutputDebugLog("filpas: full path of %s too long (%u)", path->c_str(), n);
      rc = kSystemErrorTag | ENAMETOOLONG;
      return;
    }
    SetResult(result, full, n);
    return;
  }
}

void fioera(void*, std::int32_t& rc, const std::int32_t&, std::span<const std::uint8_t> nameList) {
  rc = 0;
  std::size_t i = 0;
  while (i < nameList.size() && nameList[i] != 0) {
    const std::size_t n = nameList[i];
    // The length byte is checked against the bytes left before copying: a name of at most 255
    // bytes always fits name[256] with its NUL.
    if (n > nameList.size() - i - 1) {
      rc = kFioEraseFailed;  // the list runs past its end
      return;
    }
    char name[256];
    std::memcpy(name, nameList.data() + i + 1, n);
    name[n] = '\0';
    if (std::strlen(name) != n) {
      rc = kFioEraseFailed;  // a NUL inside a name: it names no file
      return;
    }
    if (const int error = torq::platform::FileDelete(name)) {
      OutputDebugLog("fioera: %s not deleted (%d)", name, error);
      rc = kFioEraseFailed;
      return;
    }
    // Skips the length byte, the text and its trailing NUL: for {3,'a','b','c',0,0}, i goes from 0
    // to 5, and the zero length byte there ends the list.
    i += n + 2;
  }
}

void fioera(void* fcbSlot, std::int32_t& rc, const std::int32_t& state,
            const std::uint8_t* nameList) {
  rc = 0;
  if (!nameList) return;
  std::size_t end = 0;
  while (nameList[end] != 0) end += nameList[end] + 2u;
  fioera(fcbSlot, rc, state, std::span<const std::uint8_t>(nameList, end + 1));
}
