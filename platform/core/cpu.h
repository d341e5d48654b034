// The emulated CPU as far as the system needs it: the interrupt flag, the 256
// vectors in the interrupt vector table, native handlers registered at far
// addresses, software interrupts with a register block, and delivery of
// pending hardware interrupts. It is not an instruction interpreter.
#pragma once
#include <cstdint>

#include "platform/core/memory.h"

struct CpuRegs {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, bp = 0;
  uint16_t ds = 0, es = 0;
  uint16_t flags = 0;  // bit 0: carry, bit 6: zero
};

constexpr uint16_t kFlagCarry = 0x0001;
constexpr uint16_t kFlagZero = 0x0040;
constexpr uint16_t kFlagInterrupt = 0x0200;

inline uint8_t RegHi(uint16_t r) { return static_cast<uint8_t>(r >> 8); }
inline uint8_t RegLo(uint16_t r) { return static_cast<uint8_t>(r); }
inline void SetRegHi(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0x00FF) | (v << 8)); }
inline void SetRegLo(uint16_t& r, uint8_t v) { r = static_cast<uint16_t>((r & 0xFF00) | v); }
inline uint16_t RegPair(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>((hi << 8) | lo); }

// A native interrupt handler. Software interrupts pass the caller's registers;
// hardware interrupts pass a scratch block.
using CpuHandler = void (*)(CpuRegs& regs, void* context);

// Gives a native handler a far address of its own so that it can be stored
// in a vector, read back, saved and restored as a value. Registering the same
// pair twice returns the same address.
FarPtr CpuRegisterHandler(CpuHandler handler, void* context);

FarPtr CpuGetVector(uint8_t vector);
void CpuSetVector(uint8_t vector, FarPtr address);

// INT n: calls the handler at the vector's address with the interrupt flag
// cleared and restores the flag on return. A vector that points at no native
// handler behaves as an IRET.
void CpuIntr(uint8_t vector, CpuRegs& regs);

// Calls the handler at a far address directly (a chained "old vector").
// Returns false when nothing is registered there.
bool CpuCallFar(FarPtr address, CpuRegs& regs);

bool CpuInterruptFlag();
void CpuCli();
void CpuSti();  // delivers pending interrupts at once
// PUSHF/CLI ... POPF: returns the previous flag; restoring a set flag delivers.
bool CpuSaveAndDisable();
void CpuRestoreInterrupts(bool wasEnabled);

// The interrupt controller answers which vector to run next (and marks it in
// service), or -1 when none is pending and unmasked.
using CpuAcknowledgeFn = int (*)(void* context);
void CpuSetInterruptController(CpuAcknowledgeFn acknowledge, void* context);
// The controller `acknowledge` tells the CPU whether it holds any request
// now; while it holds none, delivery does not ask it. Ignored from any but
// the installed controller. A controller that never says is always asked.
void CpuSetInterruptRequest(CpuAcknowledgeFn acknowledge, bool requested);

// Runs every pending hardware interrupt while the interrupt flag is set.
void CpuDeliverInterrupts();

// Clears the vector table's native registrations and sets the flag (boot, tests).
void CpuReset();
