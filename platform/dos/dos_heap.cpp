// First-fit heap over the door's block: a 16-byte header in front of every
// block (mark, size, in use, size of the block before), adjacent free blocks
// joined as they are met.
#include "platform/dos/dos_heap.h"

#include <cstring>

#include "platform/core/memory.h"
#include "platform/dos/dos_memory.h"

namespace {

// Calls pass through Ensure before they touch a header, so a rebuilt arena gets a new heap before
// anything is read. Walks go from gStart to gEnd by adding each header's size. HeapAlloc splits
// blocks and HeapFree joins them. Both keep prevSize of the block that follows correct, because
// HeapFree steps back by it to reach its neighbour.
constexpr uint32_t kMark = 0x54485031;  // "THP1"
constexpr uint32_t kHeader = 16;

struct Header {
  uint32_t mark;
  uint32_t size;  // header included, a multiple of 16
  uint32_t used;
  uint32_t prevSize;
};

uint32_t gGeneration = 0;
uint32_t gStart = 0;  // linear addresses
uint32_t gEnd = 0;

Header* At(uint32_t addr) { return reinterpret_cast<Header*>(&gMemory[addr]); }

// A changed generation, or a gStart still 0, lays one free block over the whole region, which
// drops all earlier blocks.
void Ensure() {
  const uint32_t generation = DosArenaGeneration();
  if (generation == gGeneration && gStart != 0) return;
  gGeneration = generation;
  gStart = LinearAddr(static_cast<uint16_t>(DosPspSeg() + kDoorHeapParaOff), 0);
  gEnd = LinearAddr(kDoorTopSeg, 0);
  *At(gStart) = Header{kMark, gEnd - gStart, 0, 0};
}

// Joins the free blocks after `addr` into it; their headers are cleared, so
// free memory holds nothing of what was there.
void JoinFollowing(uint32_t addr) {
  Header* h = At(addr);
  while (addr + h->size < gEnd) {
    Header* next = At(addr + h->size);
    if (next->mark != kMark || next->used != 0) break;
    // Read before the memset clears the header it comes from.
    const uint32_t size = next->size;
    std::memset(next, 0, kHeader);
    h->size += size;
  }
  // The block after the joined run still holds the size of the last one swallowed.
  if (addr + h->size < gEnd) At(addr + h->size)->prevSize = h->size;
}

}  // namespace

void* HeapAlloc(std::size_t size) {
  Ensure();
  if (size == 0) size = 1;
  // Checked before the header is added, so that `need` fits in 32 bits.
  if (size > gEnd - gStart) return nullptr;
  // 20 bytes need 48: 20 + 16 + 15 = 51, rounded down to a multiple of 16.
  const uint32_t need = static_cast<uint32_t>((size + kHeader + 15) & ~std::size_t{15});
  for (uint32_t addr = gStart; addr < gEnd;) {
    Header* h = At(addr);
    // A size below 16 could stall the walk, so a bad header ends the search.
    if (h->mark != kMark || h->size < kHeader || addr + h->size > gEnd) return nullptr;
    if (h->used == 0) {
      JoinFollowing(addr);
      if (h->size >= need) {
        // A rest under 32 bytes stays with the block: 96 free and 80 needed hands out all 96.
        if (h->size - need >= 2 * kHeader) {
          const uint32_t rest = addr + need;
          *At(rest) = Header{kMark, h->size - need, 0, need};
          if (rest + At(rest)->size < gEnd) At(rest + At(rest)->size)->prevSize = At(rest)->size;
          h->size = need;
        }
        h->used = 1;
        return &gMemory[addr + kHeader];
      }
    }
    addr += h->size;
  }
  return nullptr;
}

void HeapFree(void* block) {
  if (block == nullptr) return;
  Ensure();
  if (!HeapContains(block)) return;
  const uint32_t addr = static_cast<uint32_t>(static_cast<uint8_t*>(block) - gMemory) - kHeader;
  if (addr < gStart) return;
  Header* h = At(addr);
  // A block freed twice stops here, as its header is either unused or cleared by a join.
  if (h->mark != kMark || h->used != 1) return;
  h->used = 0;
  std::memset(&gMemory[addr + kHeader], 0, h->size - kHeader);  // nothing left behind
  JoinFollowing(addr);
  // The first block has a prevSize of 0 and nothing before it.
  if (addr > gStart && h->prevSize != 0) {
    const uint32_t prev = addr - h->prevSize;
    if (prev >= gStart && At(prev)->mark == kMark && At(prev)->used == 0) JoinFollowing(prev);
  }
}

bool HeapBlockLive(const void* block) {
  if (block == nullptr || !HeapContains(block)) return false;
  const uint32_t addr = static_cast<uint32_t>(static_cast<const uint8_t*>(block) - gMemory) - kHeader;
  if (addr < gStart) return false;
  const Header* h = At(addr);
  return h->mark == kMark && h->used == 1;
}

bool HeapContains(const void* p) {
  Ensure();
  const auto* b = static_cast<const uint8_t*>(p);
  return b >= &gMemory[gStart] && b < &gMemory[gEnd];
}

std::size_t HeapFreeBytes() {
  Ensure();
  // This is a sum over separate blocks, so one request of that size can still fail.
  std::size_t free = 0;
  for (uint32_t addr = gStart; addr < gEnd;) {
    Header* h = At(addr);
    if (h->mark != kMark || h->size < kHeader) break;
    if (h->used == 0) free += h->size - kHeader;
    addr += h->size;
  }
  return free;
}

int HeapUsedBlocks() {
  Ensure();
  int used = 0;
  for (uint32_t addr = gStart; addr < gEnd;) {
    Header* h = At(addr);
    // Blocks beyond a bad header are not counted.
    if (h->mark != kMark || h->size < kHeader) break;
    used += h->used != 0 ? 1 : 0;
    addr += h->size;
  }
  return used;
}
