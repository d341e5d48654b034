// INT 67h over host memory. The page frame is ordinary emulated memory: a
// mapping copies the frame's previous page back to its owner and the new
// page into the frame, so whatever the program wrote there is kept.
#include "platform/bios/ems_driver.h"

#include <array>
#include <cstring>
#include <vector>

#include "platform/core/cpu.h"
#include "platform/core/memory.h"
#include "platform/core/settings.h"

namespace {

// Serves INT 67h by copying 16 KB pages between per-handle host vectors and the emulated page
// frame. While a page is mapped, the program's writes land only in the frame, and the handle's
// vector catches up when that physical page is next remapped or unmapped. The handles, the
// free-page count and the four mappings share one state object, which installing the driver resets
// before it sets the vector.
constexpr int kPhysicalPages = 4;
constexpr int kMaxHandles = 255;
constexpr uint16_t kNameOff = 10;
constexpr uint8_t kOk = 0x00;
constexpr uint8_t kBadHandle = 0x83;
constexpr uint8_t kBadFunction = 0x84;
constexpr uint8_t kNoHandles = 0x85;
constexpr uint8_t kTooManyPagesTotal = 0x87;
constexpr uint8_t kTooManyPagesFree = 0x88;
constexpr uint8_t kZeroPages = 0x89;
constexpr uint8_t kBadLogicalPage = 0x8A;
constexpr uint8_t kBadPhysicalPage = 0x8B;

struct EmsHandle {
  bool used = false;
  uint16_t pages = 0;
  std::vector<uint8_t> data;
};

// A negative handle means nothing is mapped at this physical page.
struct Mapping {
  int handle = -1;
  uint16_t logical = 0;
};

struct Ems {
  uint16_t totalPages = 0;
  uint16_t freePages = 0;
  std::array<EmsHandle, kMaxHandles> handles;
  std::array<Mapping, kPhysicalPages> map;
};

Ems gEms;

// The offset stays within 16 bits for pages 0 to 3: page 3 starts at 3 * 16384 = C000h.
uint8_t* Frame(int physical) {
  return MemPtr(kEmsFrameSeg, static_cast<uint16_t>(physical * kEmsPageBytes));
}

// The frame's page goes back to its owner.
void SaveFrame(int physical) {
  Mapping& m = gEms.map[physical];
  if (m.handle < 0) return;
  EmsHandle& h = gEms.handles[m.handle];
  if (h.used && m.logical < h.pages) {
    std::memcpy(&h.data[static_cast<std::size_t>(m.logical) * kEmsPageBytes], Frame(physical),
                kEmsPageBytes);
  }
  m = Mapping{};
}

// All checks come before any copying, so a refused call leaves the frame and the mappings as they
// were.
uint8_t Map(int physical, uint16_t logical, uint16_t handle) {
  if (handle >= kMaxHandles || !gEms.handles[handle].used) return kBadHandle;
  if (physical < 0 || physical >= kPhysicalPages) return kBadPhysicalPage;
  EmsHandle& h = gEms.handles[handle];
  if (logical != 0xFFFF && logical >= h.pages) return kBadLogicalPage;
  // Saving must come before the load: it keeps the outgoing page's writes, and when the same page
  // is mapped again the load then reads its current bytes.
  SaveFrame(physical);
  // The frame keeps its old bytes after an unmap, but they no longer belong to a handle.
  if (logical == 0xFFFF) return kOk;  // unmapped
  std::memcpy(Frame(physical), &h.data[static_cast<std::size_t>(logical) * kEmsPageBytes],
              kEmsPageBytes);
  gEms.map[physical] = Mapping{handle, logical};
  return kOk;
}

// Writes `handle` only on success, so DX keeps its value on failure. A request above the total
// gets a different status from one that merely exceeds what is free now.
uint8_t Allocate(uint16_t pages, uint16_t& handle) {
  if (pages == 0) return kZeroPages;
  if (pages > gEms.totalPages) return kTooManyPagesTotal;
  if (pages > gEms.freePages) return kTooManyPagesFree;
  for (int i = 1; i < kMaxHandles; ++i) {  // handle 0 is the operating system's
    if (gEms.handles[i].used) continue;
    EmsHandle& h = gEms.handles[i];
    h.data.assign(static_cast<std::size_t>(pages) * kEmsPageBytes, 0);
    h.used = true;
    h.pages = pages;
    gEms.freePages = static_cast<uint16_t>(gEms.freePages - pages);
    handle = static_cast<uint16_t>(i);
    return kOk;
  }
  return kNoHandles;
}

uint8_t Free(uint16_t handle) {
  if (handle == 0 || handle >= kMaxHandles || !gEms.handles[handle].used) return kBadHandle;
  // The mappings go without a copy back, since the handle's data is about to be discarded. Left in
  // place, they would tie the frame to whichever owner gets this handle number next.
  for (Mapping& m : gEms.map) {
    if (m.handle == handle) m = Mapping{};
  }
  EmsHandle& h = gEms.handles[handle];
  gEms.freePages = static_cast<uint16_t>(gEms.freePages + h.pages);
  h = EmsHandle{};
  return kOk;
}

void Int67(CpuRegs& r, void*) {
  uint8_t status = kOk;
  switch (RegHi(r.ax)) {
    case 0x40:  // status
      break;
    case 0x41:  // page frame segment
      r.bx = kEmsFrameSeg;
      break;
    case 0x42:  // free and total pages
      r.bx = gEms.freePages;
      r.dx = gEms.totalPages;
      break;
    case 0x43:  // allocate BX pages
      status = Allocate(r.bx, r.dx);
      break;
    case 0x44:  // map logical page BX of handle DX at physical page AL
      status = Map(RegLo(r.ax), r.bx, r.dx);
      break;
    case 0x45:  // free handle DX
      status = Free(r.dx);
      break;
    case 0x46:  // version 4.0
      SetRegLo(r.ax, 0x40);
      break;
    case 0x4B: {  // handles in use
      // Starts at 1 to count the operating system's handle 0, which the table never marks as used.
      uint16_t n = 1;
      for (int i = 1; i < kMaxHandles; ++i) n = static_cast<uint16_t>(n + (gEms.handles[i].used ? 1 : 0));
      r.bx = n;
      break;
    }
    case 0x4C:  // pages of handle DX
      if (r.dx >= kMaxHandles || !gEms.handles[r.dx].used) {
        status = kBadHandle;
      } else {
        r.bx = gEms.handles[r.dx].pages;
      }
      break;
    default:
      status = kBadFunction;
      break;
  }
  // AH carries the status for every function, while AL keeps what the case set, such as the
  // version.
  SetRegHi(r.ax, status);
}

}  // namespace

void EmsInstall(uint32_t sizeKb) {
  gEms = Ems{};
  const FarPtr mine = CpuRegisterHandler(Int67, nullptr);
  // The name and vector are cleared only if INT 67h still points at this handler, so a vector set
  // by something else survives an install of size 0.
  if (CpuGetVector(0x67) == mine) {
    std::memset(MemPtr(mine.seg, kNameOff), 0, 8);
    CpuSetVector(0x67, FarPtr{});
  }
  if (sizeKb == 0) return;
  // Division drops a partial page: 100 KB gives 6 pages, and the default 4096 KB gives 256.
  gEms.totalPages = static_cast<uint16_t>(sizeKb / 16);
  gEms.freePages = gEms.totalPages;
  const FarPtr entry = CpuRegisterHandler(Int67, nullptr);
  CpuSetVector(0x67, entry);
  // Programs look for these eight characters in the vector's segment to detect the driver; no
  // terminating zero is copied.
  std::memcpy(MemPtr(entry.seg, kNameOff), "EMMXXXX0", 8);
}

bool EmsSetup(std::string& message) {
  long kb = 0;
  // A bad value returns before the install, leaving any earlier driver state untouched.
  if (!SettingInteger("TESSRA_EMS_KB", 4096, 0, 32768, kb, message)) return false;
  EmsInstall(static_cast<uint32_t>(kb));
  return true;
}

// Unlike function 4Bh, this leaves out handle 0, so it is 0 when the program holds nothing.
int EmsHandlesInUse() {
  int n = 0;
  for (int i = 1; i < kMaxHandles; ++i) n += gEms.handles[i].used ? 1 : 0;
  return n;
}

uint16_t EmsFreePages() { return gEms.freePages; }
