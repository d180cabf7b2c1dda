#include "torqup/written_as_stored.h"

#include <cstdint>
#include <cstdio>

#include "fio/record_formats.h"
#include "support/build_stamp.h"
#include "support/message_catalog.h"
#include "support/message_output.h"
#include "support/shown_names.h"
#include "torqup/listing_maps.h"
#include "torqup/steps.h"

TORQ_BUILD_STAMP("TorqAsStored")

namespace {

std::string FormatName(std::int32_t format) {
  const char* name = FindEntryTxt(RecFormsMap, format);
  return name[0] != '\0' && name[0] != '*' ? name : std::to_string(format);
}

// The delimiter a text is written with: none given (no count) is the local default.
std::uint32_t Effective(std::uint32_t delimiter) { return (delimiter >> 24) == 0 ? kDelimDefault : delimiter; }

}  // namespace

std::string DelimiterText(std::uint32_t delimiter) {
  char text[8];
  if ((delimiter >> 24) == 2) {
    std::snprintf(text, sizeof text, "%02x%02x", delimiter & 0xFF, (delimiter >> 8) & 0xFF);
  } else {
    std::snprintf(text, sizeof text, "%02x", delimiter & 0xFF);
  }
  return text;
}

std::string WrittenOtherwise(const RunContext& ctx, bool trimmed, bool translated) {
  std::string options;
  auto add = [&options](const std::string& option) {
    if (!options.empty()) options += ' ';
    options += option;
  };
  // Each attribute the output takes from the member unless one is given.
  if (ctx.oRecform != ctx.iRecform) {
    // Named as the run was given it: the record layer writes some formats in another's form
    // (asn1 as undefined), and the line must name an option the user knows.
    const std::int32_t given = ctx.streamformat > 1        ? ctx.streamformat
                               : ctx.savedOutRecform >= 0 ? ctx.savedOutRecform
                                                          : ctx.oRecform;
    add("outformat=" + FormatName(given));
  }
  if (ctx.oRecsize != ctx.iRecsize) add("outrecsize=" + std::to_string(ctx.oRecsize));
  if (ctx.oBlksize != ctx.iBlksize) add("outblksize=" + std::to_string(ctx.oBlksize));
  if (RecformDelimeted(ctx.oRecform) && Effective(ctx.oDelim) != Effective(ctx.iDelim)) add("outdelim=" + DelimiterText(ctx.oDelim));
  if (trimmed) add("suppress");
  if (translated) {
    if (ctx.codeTableName[0] != 0) add("codetable=" + ShownSlot(ctx.codeTableName));
    add(std::string("translate=") + FindEntryTxt(TranslateMap, ctx.translate));
  }
  if (options.empty()) return {};
  std::string member = "member " + std::to_string(ctx.memberNumber);
  if (!SlotView(ctx.memberName).empty()) member += " (" + ShownSlot(ctx.memberName) + ")";
  return member + " was written with " + options + ", not as it is stored: its outputs may not give its bytes back";
}
