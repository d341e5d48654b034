// XMS over host memory: a table of blocks, the INT 2Fh detection chained in
// front of the previous handler, and moves between blocks and the emulated
// conventional memory.
#include "platform/bios/xms_driver.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/core/cpu.h"
#include "platform/core/memory.h"
#include "platform/core/settings.h"

namespace {

// Index 0 stands for conventional memory and is skipped by the allocator, so handles 1 to 63 can
// be given out.
constexpr int kMaxHandles = 64;
constexpr uint8_t kBadFunction = 0x80;
constexpr uint8_t kNoMemory = 0xA0;
constexpr uint8_t kNoHandles = 0xA1;
constexpr uint8_t kBadHandle = 0xA2;
constexpr uint8_t kBadSourceHandle = 0xA3;
constexpr uint8_t kBadSourceOffset = 0xA4;
constexpr uint8_t kBadDestHandle = 0xA5;
constexpr uint8_t kBadDestOffset = 0xA6;
constexpr uint8_t kBadLength = 0xA7;

struct XmsBlock {
  // Marks the slot as taken; kb cannot do that, because an allocation of 0 KB succeeds and holds a
  // handle too.
  bool used = false;
  uint16_t kb = 0;
  std::vector<uint8_t> data;
};

struct Xms {
  uint32_t totalKb = 0;
  // Together with the kb of all used blocks this adds up to the installed size.
  uint32_t freeKb = 0;
  std::array<XmsBlock, kMaxHandles> blocks;
  FarPtr entry;
  FarPtr oldInt2F;
};

Xms gXms;

// The bytes a move reads or writes: a block of the driver, or conventional
// memory (handle 0, offset as segment:offset). Null when out of range.
uint8_t* Locate(uint16_t handle, uint32_t offset, uint32_t length, bool& badHandle) {
  badHandle = false;
  if (handle == 0) {
    // The high word is the segment: B8000010h means B800:0010, linear B8010h.
    const uint32_t linear = LinearAddr(static_cast<uint16_t>(offset >> 16), static_cast<uint16_t>(offset));
    if (static_cast<uint64_t>(linear) + length > kMemorySize) return nullptr;
    return &gMemory[linear];
  }
  if (handle >= kMaxHandles || !gXms.blocks[handle].used) {
    badHandle = true;
    return nullptr;
  }
  XmsBlock& b = gXms.blocks[handle];
  // Added in 64 bits because a 32-bit sum could wrap: offset FFFFFFF0h plus length 20h would
  // become 10h and pass the check.
  if (static_cast<uint64_t>(offset) + length > b.data.size()) return nullptr;
  return b.data.data() + offset;
}

// Reads a 16-byte parameter block: length, source handle and offset, destination handle and
// offset. Both ends are resolved before a byte is copied, so a refused move changes nothing; when
// both are bad, the source's error is reported.
uint8_t Move(uint16_t seg, uint16_t off) {
  const uint32_t length = MemReadL(seg, off);
  const uint16_t srcHandle = MemReadW(seg, static_cast<uint16_t>(off + 4));
  const uint32_t srcOffset = MemReadL(seg, static_cast<uint16_t>(off + 6));
  const uint16_t dstHandle = MemReadW(seg, static_cast<uint16_t>(off + 10));
  const uint32_t dstOffset = MemReadL(seg, static_cast<uint16_t>(off + 12));
  if (length % 2 != 0) return kBadLength;
  bool badHandle = false;
  uint8_t* src = Locate(srcHandle, srcOffset, length, badHandle);
  if (src == nullptr) return badHandle ? kBadSourceHandle : kBadSourceOffset;
  uint8_t* dst = Locate(dstHandle, dstOffset, length, badHandle);
  if (dst == nullptr) return badHandle ? kBadDestHandle : kBadDestOffset;
  // Source and destination may overlap within one block or in conventional memory, which memcpy
  // does not allow.
  std::memmove(dst, src, length);
  return 0;
}

void Entry(CpuRegs& r, void*) {
  uint8_t error = 0;
  bool ok = true;
  switch (RegHi(r.ax)) {
    case 0x00:  // version 3.0, no high memory area
      r.ax = 0x0300;
      r.bx = 0x0100;
      r.dx = 0;
      return;
    case 0x08:  // largest free and total free in KB
      r.ax = static_cast<uint16_t>(gXms.freeKb > 0xFFFF ? 0xFFFF : gXms.freeKb);
      // Each block has its own host buffer, so free memory never fragments and the largest block
      // equals the total.
      r.dx = r.ax;
      SetRegLo(r.bx, 0);
      return;
    case 0x09: {  // allocate DX KB
      ok = false;
      error = kNoHandles;
      if (r.dx > gXms.freeKb) {
        error = kNoMemory;
        break;
      }
      for (int i = 1; i < kMaxHandles; ++i) {
        if (gXms.blocks[i].used) continue;
        XmsBlock& b = gXms.blocks[i];
        b.used = true;
        b.kb = r.dx;
        b.data.assign(static_cast<std::size_t>(r.dx) * 1024, 0);
        // DX still holds the size here and becomes the handle on the next line. With 16384 KB
        // free, a first request for 64 returns handle 1 and leaves 16320.
        gXms.freeKb -= r.dx;
        r.dx = static_cast<uint16_t>(i);
        ok = true;
        break;
      }
      break;
    }
    case 0x0A:  // free handle DX
      if (r.dx == 0 || r.dx >= kMaxHandles || !gXms.blocks[r.dx].used) {
        ok = false;
        error = kBadHandle;
        break;
      }
      // The size must be given back before the slot is reset, which clears kb and drops the
      // buffer.
      gXms.freeKb += gXms.blocks[r.dx].kb;
      gXms.blocks[r.dx] = XmsBlock{};
      break;
    case 0x0B:  // move, parameters at DS:SI
      error = Move(r.ds, r.si);
      ok = error == 0;
      break;
    default:
      ok = false;
      error = kBadFunction;
      break;
  }
  // Allocate, free, move and unknown functions end here; version and query return earlier because
  // AX carries their answer. BL changes only on failure.
  r.ax = ok ? 1 : 0;
  if (!ok) SetRegLo(r.bx, error);
}

void Int2F(CpuRegs& r, void*) {
  if (r.ax == 0x4300) {
    SetRegLo(r.ax, 0x80);
    return;
  }
  if (r.ax == 0x4310) {
    r.es = gXms.entry.seg;
    r.bx = gXms.entry.off;
    return;
  }
  CpuCallFar(gXms.oldInt2F, r);
}

}  // namespace

void XmsInstall(uint32_t sizeKb) {
  const FarPtr mine = CpuRegisterHandler(Int2F, nullptr);
  // On a reinstall the earlier handler goes back first, since its address lives in gXms and the
  // next line wipes it. Size 0 therefore also removes an installed driver.
  if (CpuGetVector(0x2F) == mine) CpuSetVector(0x2F, gXms.oldInt2F);
  gXms = Xms{};
  if (sizeKb == 0) return;
  gXms.totalKb = sizeKb;
  gXms.freeKb = sizeKb;
  gXms.entry = CpuRegisterHandler(Entry, nullptr);
  const FarPtr old = CpuGetVector(0x2F);
  // Saving our own handler as the previous one would make Int2F call itself without end.
  if (!(old == mine)) gXms.oldInt2F = old;
  CpuSetVector(0x2F, mine);
}

bool XmsSetup(std::string& message) {
  long kb = 0;
  if (!SettingInteger("TESSRA_XMS_KB", 16384, 0, 65535, kb, message)) return false;
  XmsInstall(static_cast<uint32_t>(kb));
  return true;
}

int XmsHandlesInUse() {
  int n = 0;
  for (const XmsBlock& b : gXms.blocks) n += b.used ? 1 : 0;
  return n;
}

uint32_t XmsFreeKb() { return gXms.freeKb; }
