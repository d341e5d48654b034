// BIOS data area defaults, model byte, configuration table and INT 15h.
#include "platform/bios/bios_setup.h"

#include "platform/core/cpu.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"

namespace {

// INT 15h: C0h returns the configuration table; 1000h (the DESQview pause)
// is the time-slice release, which the idle device list turns into a wait.
void Int15(CpuRegs& r, void*) {
  if (RegHi(r.ax) == 0xC0) {
    r.es = kBiosConfigTableSeg;
    r.bx = kBiosConfigTableOff;
    SetRegHi(r.ax, 0);
    r.flags &= static_cast<uint16_t>(~kFlagCarry);
    return;
  }
  if (r.ax == 0x1000) {
    MachineIdle();
    return;
  }
  r.flags |= kFlagCarry;
  SetRegHi(r.ax, 0x86);
}

// INT 2Fh: 1680h releases the time slice and answers AL = 0 (supported).
// Other functions (the XMS driver among them) chain onto this vector.
void Int2F(CpuRegs& r, void*) {
  if (r.ax == 0x1680) {
    MachineIdle();
    SetRegLo(r.ax, 0);
  }
}

}  // namespace

void BiosSetup() {
  // An AT-class machine: model FCh, sub-model 01h, as most clones answered.
  MemWriteB(kBiosSeg, kBiosModelOff, 0xFC);
  uint16_t seg = kBiosConfigTableSeg, off = kBiosConfigTableOff;
  MemWriteW(seg, off, 8);  // table length
  MemWriteB(seg, static_cast<uint16_t>(off + 2), 0xFC);
  MemWriteB(seg, static_cast<uint16_t>(off + 3), 0x01);
  MemWriteB(seg, static_cast<uint16_t>(off + 4), 0x00);
  MemWriteB(seg, static_cast<uint16_t>(off + 5), 0x70);  // feature byte 1
  MemWriteW(kBdaSeg, kBdaMemoryKb, 640);
  CpuSetVector(0x15, CpuRegisterHandler(Int15, nullptr));
  CpuSetVector(0x2F, CpuRegisterHandler(Int2F, nullptr));
}
