// The MCB chain, the list of lists and the door's PSP and environment block
// in emulated memory, with DOS's allocate, free and resize on that chain.
#include "platform/dos/dos_memory.h"


#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>

// Keeps a DOS memory arena inside emulated memory: the control blocks there are the real state,
// and the variables below only remember where the last build put things. A build lays out the
// environment block, then the door's PSP and block, then one free block up to the top of
// conventional memory. Calls that work on the arena first check that it still stands and rebuild
// it if not. Allocating, freeing and resizing walk the chain, then split or join blocks, counting
// in paragraphs of 16 bytes.
extern char** environ;

namespace {

constexpr uint32_t kEnvMaxBytes = 32768;   // DOS's limit for one environment
constexpr uint32_t kEnvHeadroom = 1024;    // room for variables set later

// Zero until the first build, which ArenaIntact takes as no arena yet.
uint16_t gPsp = 0;
uint16_t gEnvSeg = 0;
uint16_t gEnvParas = 0;
uint32_t gGeneration = 0;
// Hash of the host environment at the last fill, which lets DosEnvBlockSync skip a rewrite when
// nothing changed.
std::size_t gHostEnvHash = 0;
// While set, DosArenaEnsure returns at once, so a half-built arena cannot start another build.
bool gBuilding = false;

// A copy of one control block and its segment. Changing it does nothing to the chain until
// WriteMcb, and it goes stale once Split or Coalesce rewrites that block.
struct Mcb {
  uint16_t seg;
  char sig;
  uint16_t owner;
  uint16_t size;
};

Mcb ReadMcb(uint16_t seg) {
  return Mcb{seg, static_cast<char>(MemReadB(seg, kMcbSignature)), MemReadW(seg, kMcbOwner),
             MemReadW(seg, kMcbSize)};
}

void WriteMcb(uint16_t seg, char sig, uint16_t owner, uint16_t size) {
  MemWriteB(seg, kMcbSignature, static_cast<uint8_t>(sig));
  MemWriteW(seg, kMcbOwner, owner);
  MemWriteW(seg, kMcbSize, size);
}

bool ValidSig(char sig) { return sig == 'M' || sig == 'Z'; }

uint16_t NextMcb(const Mcb& m) { return static_cast<uint16_t>(m.seg + 1 + m.size); }

// Walks the chain, calling `visit` for every block until it returns false.
// 7 when a signature is broken or the chain runs past conventional memory.
int Walk(const std::function<bool(const Mcb&)>& visit) {
  uint16_t seg = kFirstMcbSeg;
  for (int guard = 0; guard < 0x10000; ++guard) {
    Mcb m = ReadMcb(seg);
    if (!ValidSig(m.sig)) return kDosMcbDestroyed;
    // Added in 32 bits because 16 would wrap: a block at 9000h with size 8000h ends at 11001h,
    // which would be cut to 1001h and send the walk backwards.
    if (static_cast<uint32_t>(seg) + 1 + m.size > kConventionalTopSeg) return kDosMcbDestroyed;
    // Stopping early returns 0, so damage beyond the block the visitor stopped at goes unreported.
    if (!visit(m)) return 0;
    if (m.sig == 'Z') return 0;
    seg = NextMcb(m);
  }
  return kDosMcbDestroyed;
}

// Joins every run of free blocks into one.
void Coalesce() {
  uint16_t seg = kFirstMcbSeg;
  for (int guard = 0; guard < 0x10000; ++guard) {
    Mcb m = ReadMcb(seg);
    if (!ValidSig(m.sig) || m.sig == 'Z') return;
    Mcb next = ReadMcb(NextMcb(m));
    if (!ValidSig(next.sig)) return;
    if (m.owner == 0 && next.owner == 0) {
      // The joined block gains the second one's MCB paragraph: sizes 10 and 5 give 16. It takes
      // the second signature, so swallowing the 'Z' block makes it the last. The loop then stays
      // here to try the next neighbour.
      WriteMcb(seg, next.sig, 0, static_cast<uint16_t>(m.size + 1 + next.size));
      continue;
    }
    seg = NextMcb(m);
  }
}

// Finds the MCB of the block at `seg` (its data segment) in the chain.
bool FindBlock(uint16_t seg, Mcb& found) {
  bool hit = false;
  int error = Walk([&](const Mcb& m) {
    if (m.seg + 1 == seg) {
      found = m;
      hit = true;
      return false;
    }
    return true;
  });
  return error == 0 && hit;
}

// Cuts `m` down to `paras`, the rest becoming a free block.
void Split(const Mcb& m, uint16_t paras) {
  // An exact fit needs no cut. With one paragraph to spare, the rest is a lone MCB of size 0,
  // which a later Coalesce can absorb.
  if (m.size <= paras) return;
  uint16_t restSeg = static_cast<uint16_t>(m.seg + 1 + paras);
  // The rest inherits the old signature, so it becomes the 'Z' block if `m` was. Cutting 100
  // paragraphs to 40 leaves 59, one having gone to the new MCB.
  WriteMcb(restSeg, m.sig, 0, static_cast<uint16_t>(m.size - paras - 1));
  WriteMcb(m.seg, 'M', m.owner, paras);
}

// The host environment as it is (boot has set COMSPEC when the host sets
// none, as DOS does).
std::vector<std::string> HostEnvStrings() {
  std::vector<std::string> strings;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) strings.emplace_back(*entry);
  return strings;
}

std::size_t HostEnvHash() {
  std::size_t hash = 0;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    hash = hash * 1000003u ^ std::hash<std::string_view>{}(*entry);
  }
  return hash;
}

// Writes the host environment into the block: the strings, the closing NUL,
// and a count word of 0 (no program name follows). Strings that would not
// fit are left out and said on stderr.
void FillEnvBlock(const std::vector<std::string>& strings) {
  const uint32_t capacity = static_cast<uint32_t>(gEnvParas) * 16;
  uint32_t at = 0;
  bool dropped = false;
  for (const std::string& s : strings) {
    // Reserves this string's NUL plus 3 bytes for the closing NUL and the count word. A string too
    // long is skipped, not a stop, since a shorter one after it may still fit.
    if (at + s.size() + 1 + 3 > capacity) {
      dropped = true;
      continue;
    }
    std::memcpy(MemPtr(gEnvSeg, static_cast<uint16_t>(at)), s.data(), s.size());
    at += static_cast<uint32_t>(s.size());
    MemWriteB(gEnvSeg, static_cast<uint16_t>(at++), 0);
  }
  MemWriteB(gEnvSeg, static_cast<uint16_t>(at++), 0);
  MemWriteW(gEnvSeg, static_cast<uint16_t>(at), 0);
  at += 2;
  // Clears what a longer environment left behind when the block is refilled in place.
  std::memset(MemPtr(gEnvSeg, static_cast<uint16_t>(at)), 0, capacity - at);
  gHostEnvHash = HostEnvHash();
  if (dropped) {
    static const char kMsg[] =
        "Environment larger than the 32 KB a DOS environment holds; some variables are left out\n";
    (void)!::write(2, kMsg, sizeof kMsg - 1);
  }
}

void InitPsp(uint16_t psp, uint16_t topSeg, uint16_t envSeg) {
  std::memset(MemPtr(psp, 0), 0, 0x100);
  MemWriteB(psp, 0x00, 0xCD);  // INT 20h
  MemWriteB(psp, 0x01, 0x20);
  MemWriteW(psp, kPspTopSeg, topSeg);
  // The door is its own parent.
  MemWriteW(psp, kPspParent, psp);
  // Handles 0 to 4 start open on the entries of the same number, the rest closed; the door's
  // larger table below starts the same way.
  for (uint16_t i = 0; i < kPspOwnJftEntries; ++i) {
    MemWriteB(psp, static_cast<uint16_t>(kPspJft + i), i < 5 ? static_cast<uint8_t>(i) : kJftClosed);
  }
  MemWriteW(psp, kPspEnvSeg, envSeg);
  // The door raised its handle count at start-up: its table lives in its
  // own block, outside the PSP.
  MemWriteW(psp, kPspJftSize, kDoorJftEntries);
  MemWriteW(psp, kPspJftPtr, kDoorJftOff);
  MemWriteW(psp, static_cast<uint16_t>(kPspJftPtr + 2), psp);
  for (uint16_t i = 0; i < kDoorJftEntries; ++i) {
    MemWriteB(psp, static_cast<uint16_t>(kDoorJftOff + i), i < 5 ? static_cast<uint8_t>(i) : kJftClosed);
  }
  MemWriteB(psp, 0x50, 0xCD);  // INT 21h, RETF
  MemWriteB(psp, 0x51, 0x21);
  MemWriteB(psp, 0x52, 0xCB);
  std::memset(MemPtr(psp, kPspFcb1), ' ', 12);
  MemWriteB(psp, kPspFcb1, 0);
  std::memset(MemPtr(psp, kPspFcb2), ' ', 12);
  MemWriteB(psp, kPspFcb2, 0);
  MemWriteB(psp, kPspCmdTail, 0);
  MemWriteB(psp, kPspCmdTail + 1, 0x0D);
  // The swap kernel's code as it lies in the door's code, above the area it
  // is copied into.
  static const char kKernelTag[] = "Tessra swap kernel: exec, swap in, restore";
  for (uint16_t i = 0; i < kDoorKernelBytes; ++i) {
    // The shift changes the pattern every 32 bytes, so repeats of the tag do not come out alike.
    MemWriteB(psp, static_cast<uint16_t>(kDoorKernelOff + i),
              static_cast<uint8_t>(kKernelTag[i % (sizeof kKernelTag - 1)] ^ (i >> 5)));
  }
}

// A spot check of the chain's start and the PSP's first word (bytes CDh 20h, read low byte first).
// Damage further along does not cause a rebuild; the walks report it as error 7 instead.
bool ArenaIntact() {
  if (gPsp == 0) return false;
  if (MemReadW(kDosDataSeg, static_cast<uint16_t>(kListOfListsOff - 2)) != kFirstMcbSeg) return false;
  if (!ValidSig(static_cast<char>(MemReadB(kFirstMcbSeg, 0)))) return false;
  return MemReadW(gPsp, 0) == 0x20CD;
}

}  // namespace

void DosArenaReset() {
  gBuilding = true;
  ++gGeneration;
  MemWriteW(kDosDataSeg, static_cast<uint16_t>(kListOfListsOff - 2), kFirstMcbSeg);

  const std::vector<std::string> strings = HostEnvStrings();
  uint32_t envBytes = 3;
  for (const std::string& s : strings) envBytes += static_cast<uint32_t>(s.size()) + 1;
  // The headroom is added before the cap, so a large environment gets less of it or none.
  envBytes = std::min(envBytes + kEnvHeadroom, kEnvMaxBytes);
  gEnvParas = static_cast<uint16_t>((envBytes + 15) / 16);

  const uint16_t envMcb = kFirstMcbSeg;
  gEnvSeg = static_cast<uint16_t>(envMcb + 1);
  // With 2003 bytes of strings and terminators, the headroom makes 3027, or 190 paragraphs (BEh):
  // environment at 101h, this MCB at 1BFh, PSP at 1C0h.
  const uint16_t doorMcb = static_cast<uint16_t>(gEnvSeg + gEnvParas);
  gPsp = static_cast<uint16_t>(doorMcb + 1);
  const uint16_t doorParas = static_cast<uint16_t>(kDoorTopSeg - gPsp);
  WriteMcb(envMcb, 'M', gPsp, gEnvParas);
  WriteMcb(doorMcb, 'M', gPsp, doorParas);
  WriteMcb(kDoorTopSeg, 'Z', 0, static_cast<uint16_t>(kConventionalTopSeg - kDoorTopSeg - 1));
  std::memcpy(MemPtr(doorMcb, kMcbName), "VRMDSP\0\0", 8);
  std::memcpy(MemPtr(envMcb, kMcbName), "VRMDSP\0\0", 8);
  // Needs gEnvSeg and gEnvParas from above, which set where it writes and how much fits.
  FillEnvBlock(strings);
  InitPsp(gPsp, kDoorTopSeg, gEnvSeg);
  gBuilding = false;
}

void DosArenaEnsure() {
  if (gBuilding || ArenaIntact()) return;
  DosArenaReset();
}

uint32_t DosArenaGeneration() {
  // Checked first, so a caller asking after memory was cleared gets the new number.
  DosArenaEnsure();
  return gGeneration;
}

uint16_t DosPspSeg() {
  DosArenaEnsure();
  return gPsp;
}

FarPtr DosListOfLists() {
  DosArenaEnsure();
  return FarPtr{kListOfListsOff, kDosDataSeg};
}

int DosCheckArena() {
  DosArenaEnsure();
  bool sawZ = false;
  uint16_t end = 0;
  int error = Walk([&](const Mcb& m) {
    sawZ = m.sig == 'Z';
    end = NextMcb(m);
    return true;
  });
  if (error != 0) return error;
  // The walk can only succeed here by reaching 'Z'; that block must also end exactly at A000h.
  return sawZ && end == kConventionalTopSeg ? 0 : kDosMcbDestroyed;
}

uint16_t DosLargestFree() {
  DosArenaEnsure();
  Coalesce();
  uint16_t largest = 0;
  Walk([&](const Mcb& m) {
    if (m.owner == 0) largest = std::max(largest, m.size);
    return true;
  });
  return largest;
}

// First fit: the lowest free block that is big enough is taken, and its tail stays free. A request
// for 0 paragraphs gets 1. On success `largest` covers only the free blocks seen up to the one
// taken.
int DosAllocate(uint16_t paras, uint16_t& seg, uint16_t& largest) {
  DosArenaEnsure();
  seg = 0;
  largest = 0;
  if (paras == 0) paras = 1;
  Coalesce();
  bool found = false;
  Mcb hit{};
  int error = Walk([&](const Mcb& m) {
    if (m.owner != 0) return true;
    largest = std::max(largest, m.size);
    if (m.size >= paras) {
      hit = m;
      found = true;
      return false;
    }
    return true;
  });
  if (error != 0) return error;
  if (!found) return kDosNoMemory;
  Split(hit, paras);
  // Split keeps the owner as it was, 0, so this write is what marks the block taken.
  MemWriteW(hit.seg, kMcbOwner, gPsp);
  std::memset(MemPtr(hit.seg, kMcbName), 0, 8);
  seg = static_cast<uint16_t>(hit.seg + 1);
  return 0;
}

int DosFreeBlock(uint16_t seg) {
  DosArenaEnsure();
  Mcb m{};
  // Not finding the block may mean a wrong segment or a broken chain, so the whole chain is
  // checked to choose the error.
  if (!FindBlock(seg, m)) return DosCheckArena() != 0 ? kDosMcbDestroyed : kDosBadBlock;
  // Refuses to free a block twice.
  if (m.owner == 0) return kDosBadBlock;
  MemWriteW(m.seg, kMcbOwner, 0);
  Coalesce();
  return 0;
}

int DosResizeBlock(uint16_t seg, uint16_t paras, uint16_t& largest) {
  DosArenaEnsure();
  largest = 0;
  Mcb m{};
  if (!FindBlock(seg, m)) return DosCheckArena() != 0 ? kDosMcbDestroyed : kDosBadBlock;
  if (paras <= m.size) {
    Split(m, paras);
    // Joins the part cut off with a free block after it.
    Coalesce();
    return 0;
  }
  // Growing: the free blocks right after it.
  uint32_t avail = m.size;
  char lastSig = m.sig;
  uint16_t next = NextMcb(m);
  while (lastSig != 'Z') {
    Mcb n = ReadMcb(next);
    if (!ValidSig(n.sig)) return kDosMcbDestroyed;
    if (n.owner != 0) break;
    // Each neighbour also yields its MCB paragraph: a block of 20 followed by a free 30 can grow
    // to 51. Nothing is written until the total is known to suffice, so a failed call leaves the
    // chain as it was.
    avail += 1u + n.size;
    lastSig = n.sig;
    next = NextMcb(n);
  }
  if (avail < paras) {
    largest = static_cast<uint16_t>(std::min<uint32_t>(avail, 0xFFFF));
    return kDosNoMemory;
  }
  // Takes all the free neighbours under the last one's signature, then Split gives back what was
  // not asked for.
  WriteMcb(m.seg, lastSig, m.owner, static_cast<uint16_t>(avail));
  Split(ReadMcb(m.seg), paras);
  return 0;
}

void DosFillFreeMemory(uint8_t pattern) {
  DosArenaEnsure();
  Coalesce();
  Walk([&](const Mcb& m) {
    if (m.owner == 0 && m.size > 0) {
      std::memset(&gMemory[LinearAddr(static_cast<uint16_t>(m.seg + 1), 0)], pattern,
                  static_cast<std::size_t>(m.size) * 16);
    }
    return true;
  });
}

uint16_t DosJftSize() {
  DosArenaEnsure();
  return MemReadW(gPsp, kPspJftSize);
}

uint8_t DosJftGet(uint16_t handle) {
  // Size and pointer are read from the PSP on each call, so a table the program has moved or
  // resized is followed.
  DosArenaEnsure();
  if (handle >= MemReadW(gPsp, kPspJftSize)) return kJftClosed;
  const uint16_t off = MemReadW(gPsp, kPspJftPtr);
  const uint16_t seg = MemReadW(gPsp, static_cast<uint16_t>(kPspJftPtr + 2));
  return MemReadB(seg, static_cast<uint16_t>(off + handle));
}

void DosJftSet(uint16_t handle, uint8_t entry) {
  DosArenaEnsure();
  if (handle >= MemReadW(gPsp, kPspJftSize)) return;
  const uint16_t off = MemReadW(gPsp, kPspJftPtr);
  const uint16_t seg = MemReadW(gPsp, static_cast<uint16_t>(kPspJftPtr + 2));
  MemWriteB(seg, static_cast<uint16_t>(off + handle), entry);
}

std::vector<std::string> DosEnvBlockStrings() {
  DosArenaEnsure();
  std::vector<std::string> strings;
  // Taken from the PSP rather than gEnvSeg, so a replaced environment is followed. Its MCB bounds
  // the read; a segment that starts no block gives no strings.
  const uint16_t env = MemReadW(gPsp, kPspEnvSeg);
  if (env == 0) return strings;
  Mcb m{};
  if (!FindBlock(env, m)) return strings;
  (void)DosReadEnvStrings(env, static_cast<uint32_t>(m.size) * 16, strings);
  return strings;
}

// For "A=1", NUL, "B=2", NUL, NUL it reads strings at 0 and 4, then meets the empty one at 8 and
// returns true. With a limit of 6 the second is cut to "B=" and the result is false.
bool DosReadEnvStrings(uint16_t seg, uint32_t limit, std::vector<std::string>& strings) {
  const uint32_t base = LinearAddr(seg, 0);
  uint32_t at = 0;
  while (at < limit) {
    if (gMemory[base + at] == 0) return true;
    uint32_t end = at;
    while (end < limit && gMemory[base + end] != 0) ++end;
    strings.emplace_back(reinterpret_cast<const char*>(&gMemory[base + at]), end - at);
    at = end + 1;
  }
  return false;
}

void DosEnvBlockSync() {
  DosArenaEnsure();
  if (MemReadW(gPsp, kPspEnvSeg) != gEnvSeg) return;  // not the block built at boot
  if (HostEnvHash() == gHostEnvHash) return;
  // The block keeps its size, so growth has to fit in the headroom left at the build.
  FillEnvBlock(HostEnvStrings());
}
