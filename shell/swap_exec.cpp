// SwapAndExec: the swap-out of the door's blocks, the kernel in the kept
// area (swap state, descriptors, handle table, EXEC parameter block), the
// standard-handle redirection, EXEC, and the swap-in that re-allocates every
// extra block at its former segment.
#include <unistd.h>

#include <cstring>

#include "platform/core/cpu.h"
#include "platform/dos/dos_exec.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_memory.h"
#include "shell/exec_program.h"
#include "shell/swap.h"
#include "shell/swap_media.h"

namespace {

// Layout of the kernel inside the kept area (offsets from the PSP).
constexpr uint16_t kKernelCodeOff = 0x0100;
constexpr uint16_t kKernelCodeBytes = 0x0100;
constexpr uint16_t kStateOff = 0x0200;
constexpr uint16_t kMainDescOff = 0x0280;
constexpr uint16_t kSavedJftOff = 0x0290;  // 20 entries, size word, far pointer
constexpr uint16_t kDescBufOff = 0x02D0;  // one extra block's descriptor on its way
constexpr uint16_t kAsideOff = 0x02F0;     // duplicates moved out: entries 5..10
constexpr uint16_t kParamBlockOff = 0x0300;
constexpr uint16_t kFcb1Off = 0x0310;
constexpr uint16_t kFcb2Off = 0x0330;
constexpr uint16_t kTailOff = 0x0350;
constexpr uint16_t kNameOff = 0x03D0;
constexpr uint16_t kStackTopOff = 0x0580;
constexpr uint16_t kAsideFirst = 5;
constexpr uint16_t kAsideCount = 6;
constexpr std::size_t kMaxTail = 126;

static_assert(sizeof(SwapState) <= kMainDescOff - kStateOff);
static_assert(kNameOff + 80 <= kStackTopOff - 0x100);

// The 1316 bytes of the kept area, saved in the door's data.
uint8_t gSavedKept[kSavedBytes];
FarPtr gOldDivide;

SwapState ReadState(uint16_t psp) {
  SwapState s;
  std::memcpy(&s, MemPtr(psp, kStateOff), sizeof s);
  return s;
}

void WriteState(uint16_t psp, const SwapState& s) { std::memcpy(MemPtr(psp, kStateOff), &s, sizeof s); }

void WriteDesc(uint16_t psp, uint16_t off, const SwapBlockDesc& d) {
  std::memcpy(MemPtr(psp, off), &d, sizeof d);
}

SwapBlockDesc ReadDesc(uint16_t psp, uint16_t off) {
  SwapBlockDesc d;
  std::memcpy(&d, MemPtr(psp, off), sizeof d);
  return d;
}

// The next block after `after` owned by the door and to be swapped; 0 when
// none comes before the "Z" block.
uint16_t NextExtra(const SwapState& s, uint16_t psp, uint16_t after) {
  uint16_t seg = after;
  for (int guard = 0; guard < 0x10000; ++guard) {
    const char sig = static_cast<char>(MemReadB(seg, 0));
    if (sig != 'M' && sig != 'Z') return 0;
    if (seg != after && MemReadW(seg, kMcbOwner) == psp && seg != s.ownMcb && seg != s.keepMcb) return seg;
    if (sig == 'Z') return 0;
    seg = static_cast<uint16_t>(seg + 1 + MemReadW(seg, kMcbSize));
  }
  return 0;
}

// Writes the swap image. 0, or 0x0501 / 0x0502 with the medium released.
uint16_t SwapOut(SwapState& s, uint16_t psp) {
  uint32_t pos = 0;
  const SwapBlockDesc main = ReadDesc(psp, kMainDescOff);
  bool ok = MediumWrite(s, pos, LinearAddr(main.mcb, main.offset), main.paras);
  uint16_t left = s.extraCount;
  // Extra blocks in chain order, each preceded by its descriptor.
  uint16_t seg = s.firstMcb;
  bool firstLookup = true;
  while (ok && left > 0) {
    uint16_t block = 0;
    if (firstLookup && MemReadW(seg, kMcbOwner) == psp && seg != s.ownMcb && seg != s.keepMcb) {
      block = seg;
    } else {
      block = NextExtra(s, psp, seg);
    }
    firstLookup = false;
    if (block == 0) {
      MediumRelease(s);
      return kExecBlockLost;
    }
    --left;
    SwapBlockDesc d{};
    d.mcb = block;
    d.size = MemReadW(block, kMcbSize);
    d.offset = 0;
    d.paras = static_cast<uint16_t>(d.size + 1);
    d.following = left;
    WriteDesc(psp, kDescBufOff, d);
    ok = MediumWrite(s, pos, LinearAddr(psp, kDescBufOff), 1) &&
         MediumWrite(s, pos, LinearAddr(block, 0), d.paras);
    seg = block;
  }
  if (ok) ok = MediumEndWrite(s);
  if (!ok) {
    MediumRelease(s);
    return kExecSwapWriteFailed;
  }
  return 0;
}

// Re-allocates a block at exactly its former MCB segment.
bool ReallocAt(uint16_t wanted, uint16_t size, uint16_t owner, uint16_t& from) {
  uint16_t seg = from;
  for (int guard = 0; guard < 0x10000; ++guard) {
    char sig = static_cast<char>(MemReadB(seg, 0));
    if (sig != 'M' && sig != 'Z') return false;
    if (seg > wanted) return false;
    uint16_t bsize = MemReadW(seg, kMcbSize);
    const uint32_t end = static_cast<uint32_t>(seg) + 1 + bsize;
    if (seg < wanted && wanted < end && MemReadW(seg, kMcbOwner) == 0) {
      // Split the free block so that a free block starts at `wanted`.
      MemWriteB(wanted, 0, static_cast<uint8_t>(sig));
      MemWriteW(wanted, kMcbOwner, 0);
      MemWriteW(wanted, kMcbSize, static_cast<uint16_t>(end - wanted - 1));
      MemWriteB(seg, 0, 'M');
      MemWriteW(seg, kMcbSize, static_cast<uint16_t>(wanted - seg - 1));
      seg = wanted;
      continue;
    }
    if (seg == wanted) {
      if (MemReadW(seg, kMcbOwner) != 0) return false;
      while (bsize < size) {
        if (sig == 'Z') return false;
        const uint16_t next = static_cast<uint16_t>(seg + 1 + bsize);
        const char nsig = static_cast<char>(MemReadB(next, 0));
        if ((nsig != 'M' && nsig != 'Z') || MemReadW(next, kMcbOwner) != 0) return false;
        bsize = static_cast<uint16_t>(bsize + 1 + MemReadW(next, kMcbSize));
        sig = nsig;
      }
      if (bsize > size) {
        const uint16_t rest = static_cast<uint16_t>(seg + 1 + size);
        MemWriteB(rest, 0, static_cast<uint8_t>(sig));
        MemWriteW(rest, kMcbOwner, 0);
        MemWriteW(rest, kMcbSize, static_cast<uint16_t>(bsize - size - 1));
        sig = 'M';
      }
      MemWriteB(seg, 0, static_cast<uint8_t>(sig));
      MemWriteW(seg, kMcbOwner, owner);
      MemWriteW(seg, kMcbSize, size);
      from = seg;
      return true;
    }
    if (sig == 'Z') return false;
    seg = static_cast<uint16_t>(end);
  }
  return false;
}

[[noreturn]] void CannotRestore(SwapState& s) {
  MediumRelease(s);
  static const char kMsg[] = "The door's memory could not be restored after the child program.\n";
  (void)!::write(2, kMsg, sizeof kMsg - 1);
  DosTerminate(255);
}

// Reads the image back; every failure ends the door with exit code 255.
void SwapIn(uint16_t psp) {
  SwapState s = ReadState(psp);
  const SwapBlockDesc main = ReadDesc(psp, kMainDescOff);
  uint16_t largest = 0;
  if (DosResizeBlock(psp, main.size, largest) != 0) CannotRestore(s);
  if (!MediumBeginRead(s)) CannotRestore(s);
  uint32_t pos = 0;
  if (!MediumRead(s, pos, LinearAddr(main.mcb, main.offset), main.paras)) CannotRestore(s);
  uint16_t from = s.firstMcb;
  const uint16_t savedEnv = s.envMcb != 0 ? static_cast<uint16_t>(s.envMcb + 1) : 0;
  for (uint16_t left = main.following; left > 0;) {
    if (!MediumRead(s, pos, LinearAddr(psp, kDescBufOff), 1)) CannotRestore(s);
    const SwapBlockDesc d = ReadDesc(psp, kDescBufOff);
    if (d.paras != d.size + 1 || d.following != left - 1) CannotRestore(s);
    if (!ReallocAt(d.mcb, d.size, psp, from)) CannotRestore(s);
    if (!MediumRead(s, pos, LinearAddr(d.mcb, 0), d.paras)) CannotRestore(s);
    if (savedEnv != 0 && d.mcb + 1 == savedEnv) MemWriteW(psp, kPspEnvSeg, savedEnv);
    left = d.following;
  }
  MediumRelease(s);
  WriteState(psp, s);
}

void SaveJft(uint16_t psp) {
  std::memcpy(MemPtr(psp, kSavedJftOff), MemPtr(psp, kPspJft), kPspOwnJftEntries);
  MemWriteW(psp, kSavedJftOff + 20, MemReadW(psp, kPspJftSize));
  MemWriteL(psp, kSavedJftOff + 22, MemReadL(psp, kPspJftPtr));
}

void RestoreJft(uint16_t psp) {
  std::memcpy(MemPtr(psp, kPspJft), MemPtr(psp, kSavedJftOff), kPspOwnJftEntries);
  MemWriteW(psp, kPspJftSize, MemReadW(psp, kSavedJftOff + 20));
  MemWriteL(psp, kPspJftPtr, MemReadL(psp, kSavedJftOff + 22));
}

// Only the five standard handles stay visible to the child.
void HideHandles(uint16_t psp) {
  uint8_t major = 0, minor = 0;
  DosGetVersion(major, minor);
  const uint16_t off = MemReadW(psp, kPspJftPtr);
  const uint16_t seg = MemReadW(psp, kPspJftPtr + 2);
  if ((major > 3 || (major == 3 && minor >= 33)) && !(seg == psp && off == kPspJft)) {
    std::memmove(MemPtr(psp, kPspJft), MemPtr(seg, off), 5);
    MemWriteW(psp, kPspJftPtr, kPspJft);
    MemWriteW(psp, kPspJftPtr + 2, psp);
  }
  MemWriteW(psp, kPspJftSize, kPspOwnJftEntries);
  for (uint16_t h = 5; h < kPspOwnJftEntries; ++h) MemWriteB(psp, static_cast<uint16_t>(kPspJft + h), kJftClosed);
}

struct Redirected {
  bool done = false;
  DosHandle saved = 0;
};

int OpenRedirection(int stream, const char* name, DosHandle& h) {
  if (stream == 0) return DosOpen(name, kOpenRead, h);
  if (name[0] == '>') {
    int error = DosOpen(name + 1, kOpenReadWrite, h);
    if (error == kDosFileNotFound) error = DosCreate(name + 1, 0, h);
    if (error != kDosOk) return error;
    uint32_t pos = 0;
    error = DosSeek(h, 0, kSeekFromEnd, pos);
    if (error != kDosOk) DosClose(h);
    return error;
  }
  return DosCreate(name, 0, h);
}

void UndoRedirections(Redirected (&r)[3]) {
  for (int i = 2; i >= 0; --i) {
    if (!r[i].done) continue;
    DosForceDuplicate(r[i].saved, static_cast<DosHandle>(i));
    DosClose(r[i].saved);
    r[i] = Redirected{};
  }
}

// A request that cannot be run at all: the kernel would overwrite itself, the
// swap was prepared for another method, or the command tail is too long
// (the prepared medium is then released). 0 when it can run.
uint16_t RefusedRequest(int8_t method, const PString& parameters, SwapState& s) {
  if (kDoorKernelOff < kKeptParas * 16) return kExecKernelInside;
  if (method > 0 && s.method != method) return kExecNotPrepared;
  if (parameters.size() > kMaxTail) {
    if (method > 0) MediumRelease(s);
    return static_cast<uint16_t>(kExecLoadFailed | kDosInvalidData);
  }
  return 0;
}

// The kept area's bytes go aside in the door's data, and the main block's
// descriptor is written for the swap-in.
void KeepArea(uint16_t psp, int8_t method, const SwapState& s) {
  std::memcpy(gSavedKept, MemPtr(psp, kSavedOff), kSavedBytes);
  const uint16_t ownSize = MemReadW(static_cast<uint16_t>(psp - 1), kMcbSize);
  SwapBlockDesc main{};
  main.mcb = static_cast<uint16_t>(psp - 1);
  main.size = ownSize;
  main.offset = static_cast<uint16_t>((kKeptParas + 1) * 16);
  main.paras = static_cast<uint16_t>(ownSize - kKeptParas);
  main.following = method > 0 ? s.extraCount : 0;
  WriteDesc(psp, kMainDescOff, main);
}

void PutKeptAreaBack(uint16_t psp) { std::memcpy(MemPtr(psp, kSavedOff), gSavedKept, kSavedBytes); }

// The kernel: its code (the first byte an IRET for the divide-error
// vector), the swap state, and the handle table saved and cut to the five
// standard handles.
void WriteKernel(uint16_t psp, int8_t method, SwapState& s) {
  std::memmove(MemPtr(psp, kKernelCodeOff), MemPtr(psp, kDoorKernelOff), kKernelCodeBytes);
  MemWriteB(psp, kKernelCodeOff, 0xCF);
  s.method = method;
  WriteState(psp, s);
  SaveJft(psp);
  HideHandles(psp);
}

// The one way back once the kernel is written and the call cannot go on:
// the handle table, the kept area and the swap medium as they were, the
// prepared swap forgotten. Returns `result`.
uint16_t AbandonKernel(uint16_t psp, int8_t method, SwapState& s, uint16_t result) {
  RestoreJft(psp);
  SwapState kernelState = ReadState(psp);
  PutKeptAreaBack(psp);
  if (method > 0) {
    MediumRelease(kernelState);
    if (kernelState.fileHandle != 0) DosJftSet(kernelState.fileHandle, kJftClosed);
  }
  s = SwapState{};
  return result;
}

// Each named standard handle onto its file, the handle it replaces kept in
// `redirected`. On a failure every redirection made so far is undone and
// the DOS error returned; 0 when all are in place. The duplicates DOS put in
// the first free entries then go aside, out of the child's sight.
int RedirectStandardHandles(uint16_t psp, const char* const (&names)[3], Redirected (&redirected)[3]) {
  for (int i = 0; i < 3; ++i) {
    if (names[i] == nullptr) continue;
    DosHandle file = 0, saved = 0;
    int error = OpenRedirection(i, names[i], file);
    if (error == kDosOk) {
      error = DosDuplicate(static_cast<DosHandle>(i), saved);
      if (error != kDosOk) DosClose(file);
    }
    if (error == kDosOk) {
      error = DosForceDuplicate(file, static_cast<DosHandle>(i));
      DosClose(file);
      if (error != kDosOk) DosClose(saved);
    }
    if (error != kDosOk) {
      UndoRedirections(redirected);
      return error;
    }
    redirected[i] = Redirected{true, saved};
  }
  std::memcpy(MemPtr(psp, kAsideOff), MemPtr(psp, kPspJft + kAsideFirst), kAsideCount);
  for (uint16_t h = kAsideFirst; h < kAsideFirst + kAsideCount; ++h) {
    MemWriteB(psp, static_cast<uint16_t>(kPspJft + h), kJftClosed);
  }
  return 0;
}

// After the child: the duplicates set aside back into the table, and every
// standard handle onto what it was.
void TakeHandlesBack(uint16_t psp, Redirected (&redirected)[3]) {
  std::memcpy(MemPtr(psp, kPspJft + kAsideFirst), MemPtr(psp, kAsideOff), kAsideCount);
  UndoRedirections(redirected);
}

// The EXEC parameter block with the command tail, the two FCBs parsed from
// it, the program's name and the environment (copied into the kept area
// when the door's blocks are freed). Returns the paragraphs that copy takes.
uint16_t BuildExecBlock(uint16_t psp, int8_t method, const PString& program, const PString& parameters,
                        uint16_t envLen, const uint8_t* env) {
  MemWriteB(psp, kPspCmdTail, 0);
  MemWriteB(psp, kPspCmdTail + 1, 0x0D);
  MemWriteB(psp, kTailOff, static_cast<uint8_t>(parameters.size()));
  std::memcpy(MemPtr(psp, kTailOff + 1), parameters.data(), parameters.size());
  MemWriteB(psp, static_cast<uint16_t>(kTailOff + 1 + parameters.size()), 0x0D);
  std::size_t used = 0;
  DosParseFcb(parameters, 0x01, psp, kFcb1Off, used);
  const std::size_t second = used;
  DosParseFcb(std::string_view(parameters).substr(second), 0x01, psp, kFcb2Off, used);
  const std::size_t nameLen = program.size() < 79 ? program.size() : 79;
  std::memcpy(MemPtr(psp, kNameOff), program.data(), nameLen);
  MemWriteB(psp, static_cast<uint16_t>(kNameOff + nameLen), 0);
  uint16_t envSeg = 0;
  uint16_t envParas = 0;
  if (env != nullptr) {
    if (method != kSwapNone) {
      envParas = static_cast<uint16_t>(((envLen + 1u) / 2u * 2u + 15u) / 16u);
      envSeg = static_cast<uint16_t>(psp + kKeptParas);
      std::memmove(MemPtr(envSeg, 0), env, envLen);
    } else {
      envSeg = static_cast<uint16_t>((env - gMemory) / 16);
    }
  }
  MemWriteW(psp, kParamBlockOff, envSeg);
  MemWriteW(psp, kParamBlockOff + 2, kTailOff);
  MemWriteW(psp, kParamBlockOff + 4, psp);
  MemWriteW(psp, kParamBlockOff + 6, kFcb1Off);
  MemWriteW(psp, kParamBlockOff + 8, psp);
  MemWriteW(psp, kParamBlockOff + 10, kFcb2Off);
  MemWriteW(psp, kParamBlockOff + 12, psp);
  return envParas;
}

// The private stack, and the divide-error vector on the kernel's IRET.
void ArmKernel(uint16_t psp) {
  const bool wasEnabled = CpuSaveAndDisable();
  MemWriteW(psp, kStackTopOff - 2, 0);
  CpuRestoreInterrupts(wasEnabled);
  gOldDivide = CpuGetVector(0);
  CpuSetVector(0, FarPtr{kKernelCodeOff, psp});
}

// The door's main block shrunk to the kept area (and the environment's
// copy), every other block of the door freed. From here on the only ways out
// are a full restore or the end of the door.
void FreeDoorBlocks(uint16_t psp, uint16_t envParas) {
  uint16_t largest = 0;
  DosResizeBlock(psp, static_cast<uint16_t>(kKeptParas + envParas), largest);
  const SwapState k = ReadState(psp);
  for (uint16_t seg = k.firstMcb; seg != 0;) {
    const char sig = static_cast<char>(MemReadB(seg, 0));
    if (sig != 'M' && sig != 'Z') break;
    const uint16_t size = MemReadW(seg, kMcbSize);
    const uint16_t next = static_cast<uint16_t>(seg + 1 + size);
    if (MemReadW(seg, kMcbOwner) == psp && seg != k.ownMcb && seg != k.keepMcb) {
      if (seg == k.envMcb) MemWriteW(psp, kPspEnvSeg, 0);
      DosFreeBlock(static_cast<uint16_t>(seg + 1));
      // Freeing may join this block with its neighbours: walk on from the
      // start of the chain's free block that holds it.
      seg = k.firstMcb;
      continue;
    }
    if (sig == 'Z') break;
    seg = next;
  }
}

// The door back after the child: its blocks read in again (ending the door
// with 255 when they cannot be), the handle table, the divide-error vector
// and the kept area as they were, the prepared swap forgotten.
void RestoreDoor(uint16_t psp, int8_t method, SwapState& s) {
  const uint16_t imageFileHandle = method == kSwapFile ? ReadState(psp).fileHandle : 0;
  if (method > 0) SwapIn(psp);
  RestoreJft(psp);
  // The image holds the handle table as it was while the swap file was
  // being written; that handle is closed now.
  if (imageFileHandle != 0) DosJftSet(imageFileHandle, kJftClosed);
  CpuSetVector(0, gOldDivide);
  PutKeptAreaBack(psp);
  s = SwapState{};
}

}  // namespace

uint16_t SwapAndExec(int8_t method, const PString& program, const PString& parameters,
                     uint16_t envLen, const uint8_t* env, const char* stdinName,
                     const char* stdoutName, const char* stderrName) {
  const uint16_t psp = DosPspSeg();
  SwapState& s = swapPrepared;
  if (const uint16_t refused = RefusedRequest(method, parameters, s)) return refused;

  KeepArea(psp, method, s);
  if (method > 0) {
    if (const uint16_t error = SwapOut(s, psp)) {
      PutKeptAreaBack(psp);
      return error;
    }
  }
  WriteKernel(psp, method, s);
  Redirected redirected[3];
  const char* const names[3] = {stdinName, stdoutName, stderrName};
  if (const int error = RedirectStandardHandles(psp, names, redirected)) {
    return AbandonKernel(psp, method, s, static_cast<uint16_t>(kExecRedirectFailed | (error & 0xFF)));
  }
  const uint16_t envParas = BuildExecBlock(psp, method, program, parameters, envLen, env);
  ArmKernel(psp);
  if (method != kSwapNone) FreeDoorBlocks(psp, envParas);

  const int execError = DosExec(reinterpret_cast<const char*>(MemPtr(psp, kNameOff)), psp, kParamBlockOff);
  const uint16_t childWord = execError == 0 ? DosChildReturnCode() : 0;
  TakeHandlesBack(psp, redirected);
  if (method == kSwapEndDoor) DosTerminate(static_cast<uint8_t>(execError != 0 ? execError : childWord));
  RestoreDoor(psp, method, s);
  if (execError != 0) return static_cast<uint16_t>(kExecLoadFailed | (execError & 0xFF));
  return childWord;
}
