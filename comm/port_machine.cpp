// The machine-class test the UART driver uses to place COM3 and COM4: the
// BIOS model byte and the INT 15h AH=C0h system configuration table.
#include "comm/port.h"
#include "platform/core/cpu.h"
#include "platform/core/memory.h"

bool IsPs2Machine() {
  if (MemReadB(kBiosSeg, kBiosModelOff) > 0xFC) return false;
  CpuRegs regs;
  regs.ax = 0xC000;
  // Preset failure: a BIOS without the call (a vector that just returns)
  // leaves carry set and the table address nil.
  regs.flags = kFlagCarry;
  regs.es = 0;
  regs.bx = 0;
  CpuIntr(0x15, regs);
  if ((regs.flags & kFlagCarry) != 0) return false;
  if (regs.es == 0 && regs.bx == 0) return false;
  uint8_t model = MemReadB(regs.es, static_cast<uint16_t>(regs.bx + 2));
  uint8_t subModel = MemReadB(regs.es, static_cast<uint16_t>(regs.bx + 3));
  if ((subModel & 0x80) != 0) return false;
  return model < 0xFC || (model == 0xFC && subModel > 3);
}
