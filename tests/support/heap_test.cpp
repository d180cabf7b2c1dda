/*
 * Checks the counted heap: blocks from rmHeapAlloc, rmStrDup, rmDupMem, rmHeapReAlloc and the
 * global operator new forms add their rmHeapSize to rmGetHeapCount until released, while
 * rmGetHeapMax keeps the peak. Each test reads the count first and expects it back after freeing,
 * so nothing else may stay allocated between the two readings. rmHeapInjectFailure(n) makes the
 * n-th following allocation fail: null from the C calls, bad_alloc from operator new.
 */
#include "support/heap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <memory>
#include <new>
#include <vector>

#include "support/debug_log.h"
#include "scratch_folder.h"

TEST(Heap, AllocIsZeroedAndCountedUntilReleased) {
  const auto before = rmGetHeapCount();
  auto* p = static_cast<unsigned char*>(rmHeapAlloc(1000));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], 0) << i;
  EXPECT_GE(rmHeapSize(p), 1000u);
  // The count grows by rmHeapSize, not by the 1000 asked for, so any rounding up is counted too.
  EXPECT_EQ(rmGetHeapCount(), before + rmHeapSize(p));
  const auto peak = rmGetHeapMax();
  EXPECT_GE(peak, rmGetHeapCount());
  EXPECT_EQ(rmHeapFree(p), 1);
  EXPECT_EQ(rmGetHeapCount(), before);
  // Freeing lowers the count but leaves the peak where it was.
  EXPECT_EQ(rmGetHeapMax(), peak);
}

TEST(Heap, NullArgumentsReleaseNothing) {
  const auto count = rmGetHeapCount(), peak = rmGetHeapMax();
  // Freeing null still reports 1 and changes no count.
  EXPECT_EQ(rmHeapFree(nullptr), 1);
  void* slot = nullptr;
  EXPECT_EQ(rmHeapFree0(&slot), 1);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(rmHeapSize(nullptr), 0u);
  EXPECT_EQ(rmStrDup(nullptr), nullptr);
  EXPECT_EQ(rmHeapReAlloc(nullptr, 0), nullptr);
  // Deleting null goes through the replaced operator delete and must leave both counts alone.
  delete static_cast<int*>(nullptr);
  EXPECT_EQ(rmGetHeapCount(), count);
  EXPECT_EQ(rmGetHeapMax(), peak);
}

TEST(Heap, Free0ClearsTheSlot) {
  const auto before = rmGetHeapCount();
  void* slot = rmHeapAlloc(16);
  EXPECT_EQ(rmHeapFree0(&slot), 1);
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(rmGetHeapCount(), before);
}

TEST(Heap, StrDupAndDupMem) {
  const auto before = rmGetHeapCount();
  char* empty = rmStrDup("");
  ASSERT_NE(empty, nullptr);
  // The empty string still takes one byte, its terminator.
  EXPECT_EQ(rmHeapSize(empty), 1u);
  EXPECT_EQ(empty[0], '\0');
  char* s = rmStrDup("TORQ");
  EXPECT_STREQ(s, "TORQ");
  // rmDupMem takes no length: the copy has the source block's size, 5 for "TORQ" with its
  // terminator.
  auto* copy = static_cast<char*>(rmDupMem(s));
  EXPECT_EQ(rmHeapSize(copy), 5u);
  EXPECT_STREQ(copy, "TORQ");
  rmHeapFree(empty);
  rmHeapFree(s);
  rmHeapFree(copy);
  EXPECT_EQ(rmGetHeapCount(), before);
}

TEST(Heap, ReAllocCases) {
  const auto before = rmGetHeapCount();
  auto* p = static_cast<unsigned char*>(rmHeapAlloc(8));
  EXPECT_EQ(rmHeapReAlloc(p, rmHeapSize(p)), p);
  std::memset(p, 0xAB, 8);
  p = static_cast<unsigned char*>(rmHeapReAlloc(p, 4096));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0xAB);
  // Growing from 8 to 4096 keeps the first 8 bytes and zeroes the rest, as rmHeapAlloc does.
  for (int i = 8; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(rmGetHeapCount(), before + rmHeapSize(p));
  // Size 0 frees the block and returns null.
  EXPECT_EQ(rmHeapReAlloc(p, 0), nullptr);
  EXPECT_EQ(rmGetHeapCount(), before);
}

TEST(Heap, InjectedFailureGivesNullOnceAndOperatorNewThrows) {
  rmHeapInjectFailure(2);
  void* first = rmHeapAlloc(10);
  EXPECT_NE(first, nullptr);
  // With 2 armed the first call works, the second fails and the third works again: the failure
  // fires once.
  EXPECT_EQ(rmHeapAlloc(10), nullptr);
  void* third = rmHeapAlloc(10);
  EXPECT_NE(third, nullptr);
  rmHeapFree(first);
  rmHeapFree(third);

  rmHeapInjectFailure(1);
  // make_unique<int[]> reaches operator new[], which turns the armed failure into bad_alloc.
  EXPECT_THROW((void)std::make_unique<int[]>(4), std::bad_alloc);
}

TEST(Heap, OperatorNewNeverCutsTheSize) {
  // 4 GiB + 16 would become 16 bytes if the size were cut to 32 bits.
  const std::size_t huge = (std::size_t{1} << 32) + 16;
  EXPECT_THROW(::operator delete[](::operator new[](huge)), std::bad_alloc);
  EXPECT_THROW(::operator delete(::operator new(huge)), std::bad_alloc);
}

TEST(Heap, OperatorNewUsesTheCountedHeap) {
  const auto before = rmGetHeapCount();
  auto* v = new std::vector<int>(100);
  EXPECT_GT(rmGetHeapCount(), before);
  delete v;
  EXPECT_EQ(rmGetHeapCount(), before);
}

TEST(DebugLog, OutputLinesAreCutAtTheirBuffers) {
  std::string file = (torqtest::ScratchRoot() / "torq_debug_XXXXXX").string();
  char* const name = file.data();
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("TORQ_DEBUG_OUTPUT", name, 1);
  OutputDebugLog("%s %d", "anything", 42);  // the trace hook writes nothing
  const std::string longText(500, 'x');
  OutputString("%s", longText.c_str());
  TorqDebugLog("%s", longText.c_str());
  OutputString("short %d", 7);
  unsetenv("TORQ_DEBUG_OUTPUT");
  std::ifstream in(name);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(name);
  // The 500 characters come back as 119 from OutputString and as 216 after the "*DLOG: " prefix
  // from TorqDebugLog; each cut line keeps its line end.
  EXPECT_EQ(text.str(), std::string(119, 'x') + "\n*DLOG: " + std::string(216, 'x') + "\nshort 7\n");
}

TEST(Heap, EveryOperatorFormUsesTheCountedHeap) {
  const auto before = rmGetHeapCount();
  auto* plain = new (std::nothrow) int[10];
  ASSERT_NE(plain, nullptr);
  // Ten ints record exactly 40 bytes, so array new passes the byte count through unchanged.
  EXPECT_EQ(rmHeapSize(plain), 40u);
  delete[] plain;
  struct alignas(64) Wide { char bytes[64]; };
  auto* wide = new Wide[3];
  // A 64-aligned type goes through the aligned forms of new, which must still give aligned,
  // counted blocks.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
  EXPECT_GT(rmGetHeapCount(), before);
  delete[] wide;
  auto* one = new (std::nothrow) Wide;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(one) % 64, 0u);
  delete one;
  EXPECT_EQ(rmGetHeapCount(), before);
  rmHeapInjectFailure(1);
  // The nothrow form turns the injected failure into null instead of throwing.
  EXPECT_EQ(new (std::nothrow) char[8], nullptr);
}
