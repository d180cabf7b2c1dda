// An input goes (indelete) only when it is shown to come back: its member is read back from the
// container the run put in place and restored as a restore by stored names (torqout=[]) writes
// it (the member's stored format, record size and delimiter; no translation or code table), into
// a comparison with the input instead of a file.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "torqup/processed_files.h"

// What reading a run's container needs besides the file: the run's password or key (empty: none).
struct ReadbackKey {
  std::span<const std::uint8_t> password;
};

// Why `input` does not come back byte for byte from its member of `container`, compared with the
// input read again through `fd`, which must not change meanwhile; empty when it does. The
// container is opened within the folder the run holds for it and must be the file the run left.
std::string MemberDoesNotComeBack(const ProcessedFile& input, const WrittenFile& container, int fd,
                                  const ReadbackKey& key);

// The code a restore of every member of the container open at `fd`, read from its start, ends
// with: 0 when each comes out whole. The members' bytes go nowhere; the file's offset moves.
std::int32_t ContainerRestoreCode(int fd, const std::string& name, const ReadbackKey& key);
