/*
 * Tests the platform file layer: wildcard matching, the FindFirst/FindNext/FindClose search, and
 * opening, reading, writing, closing and deleting through file handles. Each test makes its files
 * in a ScratchDir. fiotest::ScopedHooks splits reads and writes into small chunks, interrupts them
 * or fails them, so the looping inside FileWrite and FileReadFull is exercised. Errors come back
 * as errno values, with 0 for success.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fio_test_util.h"
#include "support/platform/file_io.h"
#include "support/files/folder_listing.h"
#include "support/platform/file_system.h"
#include "support/platform/find_files.h"

namespace {

namespace platform = torq::platform;
using fiotest::ScratchDir;

// Brackets are literal: "[ab]" matches only itself. "*.*" needs a real dot, so "noext" fails. The
// long "*a*a*a*b" row holds no 'b' in the name, so it must end false.
TEST(WildcardMatch, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*", "anything", true},      {"*", "", true},           {"?", "", false},
      {"?", "a", true},             {"a*b", "ab", true},       {"a*b", "axxb", true},
      {"a*b", "axxbc", false},      {"*.dat", "x.dat", true},  {"*.dat", "x.dat.gz", false},
      {"*.*", "noext", false},      {"a?c", "abc", true},      {"a?c", "ac", false},
      {"[ab]", "a", false},         {"[ab]", "[ab]", true},    {"**a", "bba", true},
      {"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
      {"File.DAT", "file.dat", false},  // case matters here
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
  // Only '*' and '?' count as wildcards, which agrees with the bracket rows of the table.
  EXPECT_TRUE(platform::HasWildcards("a*"));
  EXPECT_TRUE(platform::HasWildcards("a?"));
  EXPECT_FALSE(platform::HasWildcards("a[1]"));
}

TEST(FindFiles, LiteralAndNoMatch) {
  ScratchDir dir;
  fiotest::WriteFileBytes(dir / "f", {1});
  torq::FileSearch* search = nullptr;
  const std::string* path = nullptr;
  // A name without wildcards is returned as itself, and FindNext then has nothing more.
  ASSERT_EQ(torq::FindFirst((dir / "f").c_str(), search, path), 0);
  EXPECT_EQ(*path, dir / "f");
  EXPECT_EQ(torq::FindNext(*search), nullptr);
  torq::FindClose(search);
  // FindClose frees the search and sets the caller's pointer to null.
  EXPECT_EQ(search, nullptr);
  // A missing file, a pattern with no match, a missing folder and an empty path all give ENOENT,
  // and the search stays null.
  EXPECT_EQ(torq::FindFirst((dir / "g").c_str(), search, path), ENOENT);
  EXPECT_EQ(search, nullptr);
  EXPECT_EQ(torq::FindFirst((dir / "*.x").c_str(), search, path), ENOENT);
  EXPECT_EQ(torq::FindFirst((dir / "nodir/*").c_str(), search, path), ENOENT);
  EXPECT_EQ(torq::FindFirst("", search, path), ENOENT);
}

TEST(FileIo, TypesOfDescriptors) {
  ScratchDir dir;
  fiotest::WriteFileBytes(dir / "f", {1, 2, 3});
  platform::FileHandle fd;
  ASSERT_EQ(platform::FileOpenRead((dir / "f").c_str(), fd), 0);
  // Preset to 9, so the checks show that FileGetType writes the type.
  std::uint32_t type = 9;
  EXPECT_EQ(platform::FileGetType(fd, type), 0);
  EXPECT_EQ(type, platform::kFileTypeDisk);
  platform::FileInformation info{};
  int error = -1;
  ASSERT_TRUE(platform::FileGetInformation(fd, info, error));
  // The size comes in 32-bit halves: 3 bytes give low 3 and high 0.
  EXPECT_EQ(info.sizeLow, 3u);
  EXPECT_EQ(info.sizeHigh, 0u);
  EXPECT_EQ(info.links, 1u);
  EXPECT_GT(info.lastWriteTime, 132223104000000000ull);  // after 2020
  EXPECT_EQ(platform::FileClose(fd), 0);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_EQ(platform::FileGetType(fds[0], type), 0);
  EXPECT_EQ(type, platform::kFileTypePipe);
  // False with error 0 means the pipe is not a regular file, not that the call failed.
  EXPECT_FALSE(platform::FileGetInformation(fds[0], info, error));  // only for regular files
  EXPECT_EQ(error, 0);
  ::close(fds[0]);
  ::close(fds[1]);
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  EXPECT_EQ(platform::FileGetType(sv[0], type), 0);
  // A socket is reported with the same type as a pipe.
  EXPECT_EQ(type, platform::kFileTypePipe);
  ::close(sv[0]);
  ::close(sv[1]);

  ASSERT_EQ(platform::FileOpenWrite("/dev/null", true, fd), 0);
  EXPECT_EQ(platform::FileGetType(fd, type), 0);
  EXPECT_EQ(type, platform::kFileTypeChar);
  EXPECT_EQ(platform::FileClose(fd), 0);

  const int d = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(platform::FileGetType(d, type), 0);
  EXPECT_EQ(type, platform::kFileTypeUnknown);
  ::close(d);
  // An invalid descriptor gives EBADF, not a type.
  EXPECT_EQ(platform::FileGetType(-1, type), EBADF);
}

TEST(FileIo, OpenRefusesDirectoriesAndCloseSparesStandardStreams) {
  ScratchDir dir;
  // Preset to 5, so the check shows that a failed open resets fd to kInvalidFile.
  platform::FileHandle fd = 5;
  EXPECT_EQ(platform::FileOpenRead(dir.path().c_str(), fd), EISDIR);
  EXPECT_EQ(fd, platform::kInvalidFile);
  EXPECT_EQ(platform::FileOpenWrite(dir.path().c_str(), false, fd), EISDIR);
  EXPECT_EQ(platform::FileOpenRead("", fd), ENOENT);
  // FileClose reports success for 0, 1 and 2 but leaves them open, as fcntl shows.
  for (int std : {0, 1, 2}) {
    EXPECT_EQ(platform::FileClose(std), 0);
    EXPECT_NE(::fcntl(std, F_GETFD), -1) << std;
  }
  ASSERT_EQ(platform::FileOpenRead("/dev/null", fd), 0);
  // Descriptors opened by name carry FD_CLOEXEC.
  EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(platform::FileClose(fd), 0);
}

TEST(FileIo, NamedFileNeverTakesAStandardNumber) {
  // With descriptor 0 closed, the open must still return a number above 2.
  fiotest::Redirect in(0, -1);
  platform::FileHandle fd = -1;
  ASSERT_EQ(platform::FileOpenRead("/dev/null", fd), 0);
  EXPECT_GT(fd, 2);
  EXPECT_EQ(::fcntl(0, F_GETFD), -1);  // still closed
  EXPECT_EQ(platform::FileClose(fd), 0);
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // really closed
}

TEST(FileIo, WriteAllAndReadFull) {
  ScratchDir dir;
  platform::FileHandle fd;
  ASSERT_EQ(platform::FileOpenWrite((dir / "f").c_str(), true, fd), 0);
  const auto data = fiotest::Pattern(10000);
  {
    fiotest::ScopedHooks hooks;
    hooks->writeChunk = 333;
    // With 333-byte chunks, 10000 bytes take 31 writes, one of them interrupted; FileWrite loops
    // until all are out.
    hooks->interruptWrites = 1;
    std::size_t written = 0;
    EXPECT_EQ(platform::FileWrite(fd, data.data(), data.size(), written), 0);
    EXPECT_EQ(written, data.size());
  }
  ::lseek(fd, 0, SEEK_SET);
  // The buffer is twice the file, so FileReadFull stops at end of file and still returns 0, with
  // got at 10000.
  std::vector<std::uint8_t> back(20000);
  std::size_t got = 0;
  {
    fiotest::ScopedHooks hooks;
    hooks->readChunk = 77;
    hooks->interruptReads = 2;
    EXPECT_EQ(platform::FileReadFull(fd, back.data(), back.size(), got), 0);
  }
  EXPECT_EQ(got, data.size());
  back.resize(got);
  EXPECT_EQ(back, data);
  {
    fiotest::ScopedHooks hooks;
    // With 100-byte chunks the first write passes and the second fails with ENOSPC, so written
    // shows 100.
    hooks->failWriteAt = 2;
    hooks->writeChunk = 100;
    std::size_t written = 0;
    EXPECT_EQ(platform::FileWrite(fd, data.data(), data.size(), written), ENOSPC);
    EXPECT_EQ(written, 100u);  // what went out is told
  }
  platform::FileClose(fd);
}

TEST(FileIo, OpenForWritingTellsWhetherItMadeTheFileAndDeleteRemovesIt) {
  ScratchDir dir;
  fiotest::WriteFileBytes(dir / "ro", {1});
  ::chmod((dir / "ro").c_str(), 0444);
  platform::FileHandle fd = platform::kInvalidFile;
  bool created = false;
  ASSERT_EQ(platform::FileOpenWrite((dir / "new").c_str(), true, fd, &created), 0);
  EXPECT_TRUE(created);
  std::size_t written = 0;
  EXPECT_EQ(platform::FileWrite(fd, "abc", 3, written), 0);
  platform::FileClose(fd);
  // Without truncation the three bytes stay, and created is false for an existing file.
  ASSERT_EQ(platform::FileOpenWrite((dir / "new").c_str(), false, fd, &created), 0);
  EXPECT_FALSE(created);
  std::uint64_t size = 0;
  EXPECT_TRUE(platform::FileSizeOfHandle(fd, &size));
  EXPECT_EQ(size, 3u);  // kept: not truncated
  platform::FileClose(fd);
  ASSERT_EQ(platform::FileOpenWrite((dir / "new").c_str(), true, fd, &created), 0);
  EXPECT_FALSE(created);
  EXPECT_TRUE(platform::FileSizeOfHandle(fd, &size));
  EXPECT_EQ(size, 0u);
  platform::FileClose(fd);
  // In a missing folder nothing is made, so created stays false.
  EXPECT_EQ(platform::FileOpenWrite((dir / "nodir/f").c_str(), true, fd, &created), ENOENT);
  EXPECT_FALSE(created);

  // Removal of a file does not need its own write permission, so the 0444 file is deleted; a
  // second delete gives ENOENT, and a directory gives EISDIR.
  EXPECT_EQ(platform::FileDelete((dir / "ro").c_str()), 0);
  EXPECT_EQ(platform::FileDelete((dir / "ro").c_str()), ENOENT);
  EXPECT_EQ(platform::FileDelete(dir.path().c_str()), EISDIR);
  EXPECT_GT(platform::SystemTimeAsFileTime(), 132223104000000000ull);
}

}  // namespace
