// The DOS arena: the MCB chain and list of lists, allocate / free / resize
// with the largest-free answers, the PSP and its job file table with
// duplicate and force-duplicate, the environment block, the run time's heap.
#include <cstring>

#include "comm/comm_util.h"
#include "dos_test_dir.h"
#include "platform/core/cpu.h"
#include "platform/dos/dos_env.h"
#include "platform/dos/dos_heap.h"
#include "platform/dos/dos_memory.h"

namespace {

class DosMemoryTest : public DosTestDir {};

uint16_t McbOf(uint16_t seg) { return static_cast<uint16_t>(seg - 1); }

TEST_F(DosMemoryTest, ChainStartsAtTheListOfListsAndHoldsTheDoorsBlocks) {
  const FarPtr lol = DosListOfLists();
  const uint16_t first = MemReadW(lol.seg, static_cast<uint16_t>(lol.off - 2));
  EXPECT_EQ(MemReadB(first, 0), 'M');
  const uint16_t psp = DosPspSeg();
  EXPECT_EQ(MemReadW(psp, 0), 0x20CD);
  const uint16_t env = MemReadW(psp, kPspEnvSeg);
  // The environment block first, then the door's block, then the free rest.
  EXPECT_EQ(McbOf(env), first);
  EXPECT_EQ(MemReadW(first, kMcbOwner), psp);
  const uint16_t doorMcb = McbOf(psp);
  EXPECT_EQ(MemReadB(doorMcb, 0), 'M');
  EXPECT_EQ(MemReadW(doorMcb, kMcbOwner), psp);
  const uint16_t doorSize = MemReadW(doorMcb, kMcbSize);
  EXPECT_GT(doorSize * 16u, 500u * 1024u);  // most of conventional memory
  const uint16_t rest = static_cast<uint16_t>(psp + doorSize);
  EXPECT_EQ(MemReadB(rest, 0), 'Z');
  EXPECT_EQ(MemReadW(rest, kMcbOwner), 0);
  EXPECT_EQ(rest + 1 + MemReadW(rest, kMcbSize), kConventionalTopSeg);
  EXPECT_EQ(DosCheckArena(), 0);
}

TEST_F(DosMemoryTest, AllocateFreeResizeWithLargestFree) {
  const uint16_t free0 = DosLargestFree();
  ASSERT_GT(free0, 0x200);
  uint16_t a = 0, b = 0, largest = 0;
  ASSERT_EQ(DosAllocate(0x100, a, largest), 0);
  EXPECT_EQ(MemReadW(McbOf(a), kMcbOwner), DosPspSeg());
  ASSERT_EQ(DosAllocate(0x100, b, largest), 0);
  EXPECT_EQ(b, a + 0x101);
  EXPECT_EQ(DosLargestFree(), free0 - 2 * 0x101);

  // Too much: 8 and the largest block there is.
  uint16_t c = 0;
  EXPECT_EQ(DosAllocate(0xFFFF, c, largest), kDosNoMemory);
  EXPECT_EQ(largest, DosLargestFree());

  // A block cannot grow into an allocated neighbour; after the neighbour
  // is freed it can.
  EXPECT_EQ(DosResizeBlock(a, 0x180, largest), kDosNoMemory);
  EXPECT_EQ(largest, 0x100);
  ASSERT_EQ(DosFreeBlock(b), 0);
  ASSERT_EQ(DosResizeBlock(a, 0x180, largest), 0);
  EXPECT_EQ(MemReadW(McbOf(a), kMcbSize), 0x180);
  ASSERT_EQ(DosResizeBlock(a, 0x10, largest), 0);
  EXPECT_EQ(MemReadW(McbOf(a), kMcbSize), 0x10);
  ASSERT_EQ(DosFreeBlock(a), 0);
  EXPECT_EQ(DosLargestFree(), free0);
  EXPECT_EQ(DosFreeBlock(a), kDosBadBlock);
  EXPECT_EQ(DosFreeBlock(0x1234), kDosBadBlock);
  EXPECT_EQ(DosCheckArena(), 0);

  // A broken signature is 7.
  ASSERT_EQ(DosAllocate(0x10, a, largest), 0);
  MemWriteB(McbOf(a), 0, 'X');
  EXPECT_EQ(DosAllocate(0x10, b, largest), kDosMcbDestroyed);
  EXPECT_EQ(DosCheckArena(), kDosMcbDestroyed);
  MemWriteB(McbOf(a), 0, 'M');
  EXPECT_EQ(DosFreeBlock(a), 0);
}

TEST_F(DosMemoryTest, HandlesAreJobFileTableEntries) {
  const uint16_t psp = DosPspSeg();
  const uint16_t jftOff = MemReadW(psp, kPspJftPtr);
  const uint16_t jftSeg = MemReadW(psp, kPspJftPtr + 2);
  EXPECT_EQ(MemReadW(psp, kPspJftSize), 255);
  for (uint16_t i = 0; i < 5; ++i) EXPECT_EQ(MemReadB(jftSeg, jftOff + i), i);
  EXPECT_EQ(MemReadB(psp, kPspJft + 5), kJftClosed);

  WriteHost("a.txt", "");
  DosHandle h = 0, copy = 0;
  ASSERT_EQ(DosOpen("A.TXT", kOpenReadWrite, h), kDosOk);
  EXPECT_EQ(h, 5);
  EXPECT_NE(MemReadB(jftSeg, jftOff + h), kJftClosed);

  // Output moved onto the file with force-duplicate, kept in a duplicate.
  ASSERT_EQ(DosDuplicate(1, copy), kDosOk);
  EXPECT_EQ(copy, 6);
  ASSERT_EQ(DosForceDuplicate(h, 1), kDosOk);
  int fd = -1, device = -1;
  ASSERT_EQ(DosHandleTarget(1, fd, device), kDosOk);
  EXPECT_GE(fd, 0);
  uint32_t done = 0;
  ASSERT_EQ(DosWrite(1, "via 1", 5, done), kDosOk);
  ASSERT_EQ(DosClose(h), kDosOk);  // handle 1 still holds the file
  ASSERT_EQ(DosWrite(1, "!", 1, done), kDosOk);
  EXPECT_EQ(ReadHost("a.txt"), "via 1!");
  ASSERT_EQ(DosForceDuplicate(copy, 1), kDosOk);  // the file is closed now
  ASSERT_EQ(DosHandleTarget(1, fd, device), kDosOk);
  EXPECT_EQ(device, 1);
  ASSERT_EQ(DosClose(copy), kDosOk);
  EXPECT_EQ(DosOpenHandleCount(), 0);
  EXPECT_EQ(DosDuplicate(77, copy), kDosInvalidHandle);
  EXPECT_EQ(DosForceDuplicate(1, 300), kDosInvalidHandle);
}

TEST_F(DosMemoryTest, EnvironmentReadsComeFromTheBlock) {
  setenv("TESSRA_MEM_VAR", "one", 1);
  EXPECT_EQ(DosGetEnv("tessra_mem_var"), "one");
  const uint16_t env = MemReadW(DosPspSeg(), kPspEnvSeg);
  const std::string needle = "TESSRA_MEM_VAR=one";
  const uint8_t* block = MemPtr(env, 0);
  const std::string bytes(reinterpret_cast<const char*>(block), MemReadW(McbOf(env), kMcbSize) * 16u);
  EXPECT_NE(bytes.find(needle + '\0'), std::string::npos);
  // A change in the block itself is what the program reads.
  const std::size_t at = bytes.find(needle);
  MemWriteB(env, static_cast<uint16_t>(at + needle.size() - 1), 'X');
  EXPECT_EQ(DosGetEnv("TESSRA_MEM_VAR"), "onX");
  // Without an environment the program reads nothing.
  MemWriteW(DosPspSeg(), kPspEnvSeg, 0);
  EXPECT_EQ(DosGetEnv("TESSRA_MEM_VAR"), "");
  MemWriteW(DosPspSeg(), kPspEnvSeg, env);
  unsetenv("TESSRA_MEM_VAR");
  EXPECT_EQ(DosGetEnv("TESSRA_MEM_VAR"), "");
}

TEST_F(DosMemoryTest, RuntimeAllocationsLieInTheDoorsBlock) {
  const uint16_t psp = DosPspSeg();
  const uint32_t start = LinearAddr(psp, 0);
  const uint32_t end = LinearAddr(static_cast<uint16_t>(psp + MemReadW(McbOf(psp), kMcbSize)), 0);
  void* a = CommAlloc(100);
  void* b = CommAlloc(8192);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  for (void* p : {a, b}) {
    const auto addr = static_cast<uint32_t>(static_cast<uint8_t*>(p) - gMemory);
    EXPECT_GT(addr, start);
    EXPECT_LT(addr + 100, end);
    EXPECT_EQ(addr % 16, 0u);
  }
  std::memset(b, 0xAB, 8192);
  EXPECT_EQ(HeapUsedBlocks(), 2);
  const std::size_t freeBefore = HeapFreeBytes();
  CommFree(a);
  CommFree(b);
  EXPECT_EQ(HeapUsedBlocks(), 0);
  EXPECT_GT(HeapFreeBytes(), freeBefore);
  // More than the door's memory: nil, never an abort.
  EXPECT_EQ(CommAlloc(700 * 1024), nullptr);
  void* whole = CommAlloc(HeapFreeBytes());
  EXPECT_NE(whole, nullptr);
  EXPECT_EQ(CommAlloc(16), nullptr);
  CommFree(whole);
  CommFree(whole);  // twice: ignored
  EXPECT_EQ(HeapUsedBlocks(), 0);
}

}  // namespace
