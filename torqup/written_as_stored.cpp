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
  // Each attribute the output takes from the member unless one is given; the line names the
  // options as the run was given them, and a format no option gave as the output name's default.
  std::string unnamed;
  const bool formatGiven = ctx.streamformat > 1 || ctx.savedOutRecform >= 0;
  if (ctx.oRecform != ctx.iRecform) {
    // The record layer writes some formats in another's form (asn1 as undefined): the line
    // names the one the user gave.
    if (formatGiven) {
      add("outformat=" + FormatName(ctx.streamformat > 1 ? ctx.streamformat : ctx.savedOutRecform));
    } else {
      unnamed = FormatName(ctx.oRecform);
    }
  }
  // A record or block size no option gave follows from the format.
  if (ctx.oRecsize != ctx.iRecsize && (formatGiven || ctx.savedOutRecsize >= 0)) {
    add("outrecsize=" + std::to_string(ctx.oRecsize));
  }
  if (ctx.oBlksize != ctx.iBlksize && (formatGiven || ctx.savedOutBlksize >= 0)) {
    add("outblksize=" + std::to_string(ctx.oBlksize));
  }
  if (RecformDelimeted(ctx.oRecform) && Effective(ctx.oDelim) != Effective(ctx.iDelim)) add("outdelim=" + DelimiterText(ctx.oDelim));
  if (trimmed) add("suppress");
  if (translated) {
    if (ctx.codeTableName[0] != 0) add("codetable=" + ShownSlot(ctx.codeTableName));
    add(std::string("translate=") + FindEntryTxt(TranslateMap, ctx.translate));
  }
  if (options.empty() && unnamed.empty()) return {};
  std::string member = "member " + std::to_string(ctx.memberNumber);
  if (!SlotView(ctx.memberName).empty()) member += " (" + ShownSlot(ctx.memberName) + ")";
  std::string how;
  if (!unnamed.empty()) how = " as " + unnamed + ", the format of a plain output name when outformat= names none,";
  if (!options.empty()) how += (unnamed.empty() ? " with " : " and with ") + options;
  return member + " was written" + how + (how.ends_with(',') ? "" : ",") +
         " not as it is stored: its outputs may not give its bytes back";
}
