/*
 * Makes names fit to print on a terminal. ShownName walks the name byte by byte, keeping printable
 * ASCII and whole printable UTF-8 sequences that PrintableUtf8 accepts, and writing every other
 * byte as \xNN. ShownSlot does the same for a length-prefixed slot, and ShowGateRefusal prints a
 * pending refusal with the shown name.
 */
#include "support/shown_names.h"

#include <cstring>

#include "support/build_stamp.h"
#include "support/message_output.h"
#include "support/files/name_gate.h"

TORQ_BUILD_STAMP("TorqShownNames")

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s` that codes a printable
// character (not a C1 control); 0 when there is none.
std::size_t PrintableUtf8(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = b(0);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  // The lead bytes 0xC0 and 0xC1 are left out because they only code overlong two-byte forms.
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, cp = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  const bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  // C2 85 decodes to 0x85, a C1 control, so it is refused and shown as \xc2\x85.
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x80 && cp <= 0x9F)) return 0;
  return n;
}

}  // namespace

std::string ShownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  while (!name.empty()) {
    const auto c = static_cast<unsigned char>(name[0]);
    std::size_t n = 1;
    if (c >= 0x20 && c < 0x7F) {
      shown.push_back(static_cast<char>(c));
    } else if (c >= 0x80 && (n = PrintableUtf8(name)) > 0) {
      shown.append(name.substr(0, n));
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      // n is reset because the failed UTF-8 test assigned 0 to it, and removing no bytes would
      // loop forever.
      n = 1;
      shown += "\\x";
      shown.push_back(kHex[c >> 4]);
      shown.push_back(kHex[c & 15]);
    }
    name.remove_prefix(n);
  }
  return shown;
}

std::string ShownSlot(const std::uint8_t* slot) {
  const char* text = reinterpret_cast<const char*>(slot + 1);
  // At most slot[0] bytes are read, stopping at an earlier NUL.
  return ShownName(std::string_view(text, strnlen(text, slot[0])));
}

bool ShowGateRefusal(std::string_view name) {
  const char* reason = torq::TakeGateRefusalReason();
  // The reason is taken here, so a second call with no new refusal returns false.
  if (reason == nullptr) return false;
  MsgPutF("*ERROR* %s: %s\n", ShownName(name).c_str(), reason);
  return true;
}
