// Interrupt flag, vectors and native handler dispatch of the emulated CPU.
#include "platform/core/cpu.h"

#include <vector>

namespace {

// Native handlers live at F000:E000 + 4 * slot, inside the BIOS ROM segment
// where no real code is placed by the machine.
constexpr uint16_t kNativeSeg = 0xF000;
constexpr uint16_t kNativeBase = 0xE000;
constexpr unsigned kNativeSlots = 1024;

struct NativeEntry {
  CpuHandler handler;
  void* context;
};

std::vector<NativeEntry> gNative;
bool gInterruptFlag = true;
CpuAcknowledgeFn gAcknowledge = nullptr;
void* gAcknowledgeContext = nullptr;
bool gRequested = true;  // the controller may hold a request
bool gDelivering = false;

const NativeEntry* FindNative(FarPtr address) {
  if (address.seg != kNativeSeg || address.off < kNativeBase) return nullptr;
  unsigned slot = (address.off - kNativeBase) / 4u;
  if ((address.off - kNativeBase) % 4u != 0 || slot >= gNative.size()) return nullptr;
  return &gNative[slot];
}

}  // namespace

FarPtr CpuRegisterHandler(CpuHandler handler, void* context) {
  for (std::size_t i = 0; i < gNative.size(); ++i) {
    if (gNative[i].handler == handler && gNative[i].context == context) {
      return FarPtr{static_cast<uint16_t>(kNativeBase + 4 * i), kNativeSeg};
    }
  }
  if (gNative.size() >= kNativeSlots) return FarPtr{};
  gNative.push_back({handler, context});
  return FarPtr{static_cast<uint16_t>(kNativeBase + 4 * (gNative.size() - 1)), kNativeSeg};
}

FarPtr CpuGetVector(uint8_t vector) {
  return FarPtr{MemReadW(0, static_cast<uint16_t>(vector * 4)),
                MemReadW(0, static_cast<uint16_t>(vector * 4 + 2))};
}

void CpuSetVector(uint8_t vector, FarPtr address) {
  MemWriteW(0, static_cast<uint16_t>(vector * 4), address.off);
  MemWriteW(0, static_cast<uint16_t>(vector * 4 + 2), address.seg);
}

bool CpuCallFar(FarPtr address, CpuRegs& regs) {
  const NativeEntry* entry = FindNative(address);
  if (entry == nullptr) return false;
  // Copy first: the handler may register further handlers.
  NativeEntry call = *entry;
  call.handler(regs, call.context);
  return true;
}

void CpuIntr(uint8_t vector, CpuRegs& regs) {
  bool was = gInterruptFlag;
  gInterruptFlag = false;
  CpuCallFar(CpuGetVector(vector), regs);
  gInterruptFlag = was;
  if (was) CpuDeliverInterrupts();
}

bool CpuInterruptFlag() { return gInterruptFlag; }

void CpuCli() { gInterruptFlag = false; }

void CpuSti() {
  gInterruptFlag = true;
  CpuDeliverInterrupts();
}

bool CpuSaveAndDisable() {
  bool was = gInterruptFlag;
  gInterruptFlag = false;
  return was;
}

void CpuRestoreInterrupts(bool wasEnabled) {
  gInterruptFlag = wasEnabled;
  if (wasEnabled) CpuDeliverInterrupts();
}

void CpuSetInterruptController(CpuAcknowledgeFn acknowledge, void* context) {
  gAcknowledge = acknowledge;
  gAcknowledgeContext = context;
  gRequested = true;
}

void CpuSetInterruptRequest(CpuAcknowledgeFn acknowledge, bool requested) {
  if (acknowledge == gAcknowledge) gRequested = requested;
}

void CpuDeliverInterrupts() {
  if (!gInterruptFlag || !gRequested || gAcknowledge == nullptr || gDelivering) return;
  // One delivery loop at a time: a handler that sets the flag again does not
  // recurse here; the loop picks up whatever became pending meanwhile.
  gDelivering = true;
  for (;;) {
    if (!gInterruptFlag || !gRequested) break;
    int vector = gAcknowledge(gAcknowledgeContext);
    if (vector < 0) break;
    CpuRegs scratch;
    gInterruptFlag = false;
    CpuCallFar(CpuGetVector(static_cast<uint8_t>(vector)), scratch);
    gInterruptFlag = true;
  }
  gDelivering = false;
}

void CpuReset() {
  gNative.clear();
  gInterruptFlag = true;
  gAcknowledge = nullptr;
  gAcknowledgeContext = nullptr;
  gRequested = true;
  gDelivering = false;
}
