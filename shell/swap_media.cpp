// PrepareSwap and the media: EMS through INT 67h and page 0 of its frame,
// XMS through its entry point's move function, the swap file through DOS.
#include "shell/swap_media.h"

#include <cstring>
#include <string>

#include "platform/core/cpu.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"

// Picks a place for the door's swap image and moves the image there and back. PrepareSwap measures
// the blocks to be swapped and tries the permitted media until one takes the total; its choice
// stays in swapPrepared, which the swap engine hands to the Medium calls. Reads and writes both go
// through Transfer, which cuts a copy into pieces the medium accepts. The calls must run in order:
// prepare, writes, MediumEndWrite, MediumBeginRead, reads in the sequence of the writes,
// MediumRelease.
SwapState swapPrepared;

namespace {

// Sizes are in 16-byte paragraphs: an EMS page is 16 KB, and the largest file piece, 2303 * 16 =
// 36848 bytes, still fits a 16-bit DOS byte count.
constexpr uint32_t kEmsPageParas = 1024;
constexpr uint32_t kFilePieceParas = 2048;
constexpr uint32_t kFileOneWriteParas = 2303;
// Scratch for the XMS move block: inside the kept area, past the PSP.
constexpr uint16_t kMoveBlockOff = 0x02B0;

// Returns the EMS status, 0 meaning success, except for function 46h, which yields the version
// number and 0 on failure. BX and DX carry arguments in and results out.
uint8_t Ems(uint16_t ax, uint16_t& bx, uint16_t& dx) {
  CpuRegs r;
  r.ax = ax;
  r.bx = bx;
  r.dx = dx;
  CpuIntr(0x67, r);
  bx = r.bx;
  dx = r.dx;
  if (RegHi(ax) == 0x46) return RegHi(r.ax) == 0 ? RegLo(r.ax) : 0;
  return RegHi(r.ax);
}

// An EMS driver's device name stands at offset 10 of the segment its interrupt vector points to,
// so the check needs no INT 67h call.
bool EmsPresent() {
  const FarPtr v = CpuGetVector(0x67);
  return std::memcmp(MemPtr(v.seg, 10), "EMMXXXX0", 8) == 0;
}

bool TryEms(SwapState& s) {
  if (!EmsPresent()) return false;
  uint16_t bx = 0, dx = 0;
  if (Ems(0x4000, bx, dx) != 0) return false;
  const uint8_t version = Ems(0x4600, bx, dx);
  if (version < 0x30) return false;
  if (Ems(0x4100, bx, dx) != 0) return false;
  s.emsFrame = bx;
  // Rounds up to whole pages: 1025 paragraphs need 2. Allocation is the last step that can fail,
  // so an earlier refusal leaves no handle behind.
  bx = static_cast<uint16_t>((s.totalParas + kEmsPageParas - 1) / kEmsPageParas);
  if (Ems(0x4300, bx, dx) != 0) return false;
  s.handle = dx;
  s.method = kSwapEms;
  return true;
}

bool XmsCall(const SwapState& s, CpuRegs& r) { return CpuCallFar(s.xmsEntry, r) && r.ax == 1; }

bool TryXms(SwapState& s) {
  CpuRegs r;
  r.ax = 0x4300;
  CpuIntr(0x2F, r);
  if (RegLo(r.ax) != 0x80) return false;
  r = CpuRegs{};
  r.ax = 0x4310;
  CpuIntr(0x2F, r);
  s.xmsEntry = FarPtr{r.bx, r.es};
  r = CpuRegs{};
  r.ax = 0x0900;
  // XMS allocates in KB, 64 paragraphs each, rounded up: 65 paragraphs ask for 2 KB.
  r.dx = static_cast<uint16_t>((s.totalParas + 63) / 64);
  if (!XmsCall(s, r)) return false;
  s.handle = r.dx;
  s.method = kSwapXms;
  return true;
}

void DeleteFile(SwapState& s) {
  DosClose(s.handle);
  DosDelete(s.fileName);
}

bool TryFile(SwapState& s, uint16_t flags, std::string_view name) {
  const uint8_t attr = (flags & kSwapFlagHidden) != 0 ? kAttrHidden : 0;
  DosHandle h = 0;
  std::string created(name);
  int error = (flags & kSwapFlagUnique) != 0 ? DosCreateUnique(name, attr, h, created)
                                              : DosCreate(name, attr, h);
  // The file is removed by its local name here, since DeleteFile relies on fields of s that are
  // filled in further down.
  if (error != kDosOk || created.size() > 80) {
    if (error == kDosOk) {
      DosClose(h);
      DosDelete(created);
    }
    return false;
  }
  s.handle = h;
  // This second copy outlives the close in MediumEndWrite; SwapAndExec later needs it to mark that
  // entry closed in the restored handle table.
  s.fileHandle = h;
  std::memset(s.fileName, 0, sizeof s.fileName);
  std::memcpy(s.fileName, created.data(), created.size());
  bool reserve = (flags & kSwapFlagNoReserve) == 0;
  if (reserve && (flags & kSwapFlagNoReserveRemote) != 0) {
    bool remote = false;
    if (DosIoctlRemote(h, remote) == kDosOk && remote) reserve = false;
  }
  if (reserve) {
    // Reserve the whole image now, so a full disk fails before anything of
    // the door is released.
    const uint32_t last = s.totalParas * 16 - 1;
    uint32_t pos = 0, done = 0;
    const uint8_t byte = 0;
    // One byte written at the last offset extends the file to full length: 100 paragraphs put it
    // at 1599. The seek back to 0 matters because Transfer writes from the current file position.
    if (DosSeek(h, last, kSeekFromStart, pos) != kDosOk || pos != last ||
        DosWrite(h, &byte, 1, done) != kDosOk || done != 1 ||
        DosSeek(h, 0, kSeekFromStart, pos) != kDosOk || pos != 0) {
      DeleteFile(s);
      return false;
    }
  }
  s.method = kSwapFile;
  return true;
}

// File pieces: all at once when at most 2303 paragraphs remain, else 32 KB.
uint32_t FilePiece(uint32_t remaining) {
  // For example, 5000 paragraphs go as 2048, 2048 and 904, while 2303 go in one piece.
  return remaining <= kFileOneWriteParas ? remaining : kFilePieceParas;
}

// Maps the EMS page holding image position `pos` at physical page 0.
bool EmsMapFor(const SwapState& s, uint32_t pos) {
  uint16_t bx = static_cast<uint16_t>(pos / kEmsPageParas), dx = s.handle;
  return Ems(0x4400, bx, dx) == 0;
}

bool XmsMove(const SwapState& s, bool toXms, uint32_t pos, uint32_t linear, uint32_t paras) {
  const uint16_t psp = DosPspSeg();
  // A conventional address is passed as segment:offset with the segment in the high word: linear
  // 0x12345 becomes 0x1234:0x0005. Handle 0 tells the driver to read the offset that way; the
  // extended side takes a plain byte offset.
  const uint32_t conv = (static_cast<uint32_t>(linear >> 4) << 16) | (linear & 0x0F);
  MemWriteL(psp, kMoveBlockOff, paras * 16);
  MemWriteW(psp, kMoveBlockOff + 4, toXms ? 0 : s.handle);
  MemWriteL(psp, kMoveBlockOff + 6, toXms ? conv : pos * 16);
  MemWriteW(psp, kMoveBlockOff + 10, toXms ? s.handle : 0);
  MemWriteL(psp, kMoveBlockOff + 12, toXms ? pos * 16 : conv);
  CpuRegs r;
  r.ax = 0x0B00;
  r.ds = psp;
  r.si = kMoveBlockOff;
  return XmsCall(s, r);
}

// Stops at the first failed piece, with `pos` advanced past the finished ones. The file case never
// seeks to `pos`, so its callers must go through the image strictly in sequence.
bool Transfer(SwapState& s, bool out, uint32_t& pos, uint32_t linear, uint32_t paras) {
  while (paras > 0) {
    uint32_t n = paras;
    bool ok = false;
    switch (s.method) {
      case kSwapEms: {
        const uint32_t inPage = pos % kEmsPageParas;
        // A piece ends at the page boundary because one page is mapped at a time: 100 paragraphs
        // from position 1000 go as 24, then 76.
        n = std::min(paras, kEmsPageParas - inPage);
        if (!EmsMapFor(s, pos)) return false;
        uint8_t* frame = MemPtr(s.emsFrame, static_cast<uint16_t>(inPage * 16));
        if (out) {
          std::memcpy(frame, &gMemory[linear], n * 16);
        } else {
          std::memcpy(&gMemory[linear], frame, n * 16);
        }
        ok = true;
        break;
      }
      case kSwapXms:
        ok = XmsMove(s, out, pos, linear, n);
        break;
      case kSwapFile: {
        n = FilePiece(paras);
        uint32_t done = 0;
        const int error = out ? DosWrite(s.handle, &gMemory[linear], n * 16, done)
                              : DosRead(s.handle, &gMemory[linear], n * 16, done);
        // DOS reports a full disk as a short write without an error, so the byte count must match
        // too.
        ok = error == kDosOk && done == n * 16;
        break;
      }
      default:
        return false;
    }
    if (!ok) return false;
    pos += n;
    linear += n * 16;
    paras -= n;
  }
  return true;
}

}  // namespace

// Returns the chosen medium, -1 when none could be had, or -2 when the kernel code lies inside the
// kept area.
int PrepareSwap(uint16_t flags, std::string_view fileName) {
  swapPrepared = SwapState{};
  SwapState& s = swapPrepared;
  const uint16_t psp = DosPspSeg();
  // The kernel is copied from the door's code into the kept area: that code
  // must lie above it.
  if (kDoorKernelOff < kKeptParas * 16) return -2;

  const FarPtr lol = DosListOfLists();
  // DOS keeps the first MCB's segment in the word just before its list of lists.
  uint16_t first = MemReadW(lol.seg, static_cast<uint16_t>(lol.off - 2));
  if (MemReadB(first, 0) != 'M') first = 0;
  s.firstMcb = first;
  s.ownMcb = static_cast<uint16_t>(psp - 1);
  const uint16_t env = MemReadW(psp, kPspEnvSeg);
  s.envMcb = env != 0 ? static_cast<uint16_t>(env - 1) : 0;
  s.keepMcb = (flags & kSwapFlagKeepEnv) != 0 ? s.envMcb : 0;
  // Must agree with what SwapOut writes, as the medium is sized from it; KeepArea computes the
  // same count for the main block.
  uint32_t total = MemReadW(s.ownMcb, kMcbSize) - kKeptParas;
  for (uint16_t seg = first; seg != 0;) {
    const char sig = static_cast<char>(MemReadB(seg, 0));
    if (sig != 'M' && sig != 'Z') break;
    const uint16_t size = MemReadW(seg, kMcbSize);
    if (MemReadW(seg, kMcbOwner) == psp && seg != s.ownMcb && seg != s.keepMcb) {
      if (s.extraCount == 0) s.firstExtraMcb = seg;
      ++s.extraCount;
      // The 2 covers the block's MCB and the descriptor paragraph written before it: a block of
      // 100 adds 102.
      total += size + 2u;
    }
    if (sig == 'Z') break;
    seg = static_cast<uint16_t>(seg + 1 + size);
  }
  s.totalParas = total;

  const bool xmsFirst = (flags & kSwapFlagXmsFirst) != 0;
  for (int step = 0; step < 3; ++step) {
    // Without the flag the order is EMS, XMS, file; with it XMS and EMS change places, and the
    // file still comes last.
    const int medium = step == 2 ? kSwapFile : ((step == 0) != xmsFirst ? kSwapEms : kSwapXms);
    if (medium == kSwapEms && (flags & kSwapFlagEms) != 0 && TryEms(s)) return kSwapEms;
    if (medium == kSwapXms && (flags & kSwapFlagXms) != 0 && TryXms(s)) return kSwapXms;
    if (medium == kSwapFile && (flags & kSwapFlagFile) != 0 && TryFile(s, flags, fileName)) return kSwapFile;
  }
  s.method = 0;
  return -1;
}

bool MediumWrite(SwapState& s, uint32_t& pos, uint32_t linear, uint32_t paras) {
  return Transfer(s, true, pos, linear, paras);
}

bool MediumRead(SwapState& s, uint32_t& pos, uint32_t linear, uint32_t paras) {
  return Transfer(s, false, pos, linear, paras);
}

bool MediumEndWrite(SwapState& s) {
  if (s.method == kSwapFile) {
    if (DosClose(s.handle) != kDosOk) return false;
    // Zero tells MediumRelease that the file is already closed and just has to be deleted.
    s.handle = 0;
  } else if (s.method == kSwapEms) {
    uint16_t bx = 0xFFFF, dx = s.handle;
    Ems(0x4400, bx, dx);
  }
  return true;
}

bool MediumBeginRead(SwapState& s) {
  if (s.method != kSwapFile) return true;
  DosHandle h = 0;
  if (DosOpen(s.fileName, kOpenRead, h) != kDosOk) return false;
  // The fresh handle starts at offset 0, where the sequential reads of the image begin.
  s.handle = h;
  return true;
}

void MediumRelease(SwapState& s) {
  switch (s.method) {
    case kSwapEms: {
      uint16_t bx = 0xFFFF, dx = s.handle;
      Ems(0x4400, bx, dx);
      Ems(0x4500, bx, dx);
      break;
    }
    case kSwapXms: {
      CpuRegs r;
      r.ax = 0x0A00;
      r.dx = s.handle;
      CpuCallFar(s.xmsEntry, r);
      break;
    }
    case kSwapFile:
      if (s.handle != 0) DosClose(s.handle);
      DosDelete(s.fileName);
      break;
    default:
      break;
  }
  // Clearing the method makes a second release do nothing. fileHandle stays, because AbandonKernel
  // reads it after this call.
  s.handle = 0;
  s.method = 0;
}
