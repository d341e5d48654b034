// 8259 pair: mask, request and in-service registers, EOI commands, priority
// rotation, initialisation words and the cascade. Port I/O goes through the
// bus; delivery goes through the CPU's acknowledge hook.
#include "platform/devices/pic_model.h"

#include "platform/core/cpu.h"
#include "platform/core/io_bus.h"
#include "platform/devices/uart_regs.h"

namespace {

struct Pic {
  uint8_t imr = 0xFF;
  uint8_t irr = 0;
  uint8_t isr = 0;
  uint8_t vectorBase = 0;
  uint8_t lowest = 7;      // lowest-priority level (fixed priority: 7)
  bool readIsr = false;    // OCW3: the command port reads ISR, else IRR
  int initStep = 0;        // 0: operating; 2..4: expecting ICW2..ICW4
  bool needIcw4 = false, single = false;
  uint8_t inputCount[8] = {};  // devices holding each input high
};

Pic gPic[2];  // 0 master, 1 slave

// Tells the CPU whether either controller holds a request: without one the
// acknowledge cycle would answer -1, and delivery need not ask.
void NoteRequests() {
  CpuSetInterruptRequest(PicAcknowledge, (gPic[0].irr | gPic[1].irr) != 0);
}

// Priority rank of a level: 0 is served first.
int Rank(const Pic& p, int level) { return (level - p.lowest - 1 + 8) & 7; }

// Highest-priority set bit of `bits`, or -1.
int Best(const Pic& p, uint8_t bits) {
  int best = -1;
  for (int level = 0; level < 8; ++level) {
    if ((bits & (1 << level)) && (best < 0 || Rank(p, level) < Rank(p, best))) best = level;
  }
  return best;
}

// The level that would be acknowledged: requested, unmasked and above
// everything in service (fully nested mode).
int Pending(const Pic& p, uint8_t requests) {
  int level = Best(p, static_cast<uint8_t>(requests & ~p.imr));
  if (level < 0) return -1;
  int serving = Best(p, p.isr);
  if (serving >= 0 && Rank(p, serving) <= Rank(p, level)) return -1;
  return level;
}

// The master's input 2 is the slave's INT output.
uint8_t MasterRequests() {
  uint8_t r = gPic[0].irr;
  if (Pending(gPic[1], gPic[1].irr) >= 0) r |= 1 << kPicCascadeIrq;
  return r;
}

void Eoi(Pic& p, uint8_t command) {
  int level;
  switch (command & 0xE0) {
    case 0x20:  // non-specific
    case 0xA0:  // rotate on non-specific
      level = Best(p, p.isr);
      break;
    case 0x60:  // specific
    case 0xE0:  // rotate on specific
      level = command & 7;
      break;
    case 0xC0:  // set priority: `level` becomes the lowest
      p.lowest = command & 7;
      return;
    default:  // rotate in automatic EOI mode (set/clear): not modelled
      return;
  }
  if (level < 0) return;
  p.isr &= static_cast<uint8_t>(~(1 << level));
  if (command & 0x80) p.lowest = static_cast<uint8_t>(level);
}

void CommandWrite(Pic& p, uint8_t value) {
  if (value & 0x10) {  // ICW1: start initialisation
    uint8_t base = p.vectorBase;
    uint8_t counts[8];
    for (int i = 0; i < 8; ++i) counts[i] = p.inputCount[i];
    p = Pic{};
    p.imr = 0;
    p.vectorBase = base;
    for (int i = 0; i < 8; ++i) p.inputCount[i] = counts[i];
    p.needIcw4 = value & 0x01;
    p.single = value & 0x02;
    p.initStep = 2;
    NoteRequests();
    return;
  }
  if (value & 0x08) {  // OCW3
    if (value & 0x02) p.readIsr = value & 0x01;
    return;
  }
  Eoi(p, value);  // OCW2
}

void DataWrite(Pic& p, uint8_t value) {
  switch (p.initStep) {
    case 2:
      p.vectorBase = value & 0xF8;
      p.initStep = p.single ? (p.needIcw4 ? 4 : 0) : 3;
      return;
    case 3:  // ICW3: the cascade wiring is fixed
      p.initStep = p.needIcw4 ? 4 : 0;
      return;
    case 4:  // ICW4: 8086 mode assumed, automatic EOI not modelled
      p.initStep = 0;
      return;
    default:
      p.imr = value;
  }
}

uint8_t PicIn(void* context, uint16_t offset) {
  Pic& p = *static_cast<Pic*>(context);
  if (offset == 1) return p.imr;
  if (p.readIsr) return p.isr;
  return &p == &gPic[0] ? MasterRequests() : p.irr;
}

void PicOut(void* context, uint16_t offset, uint8_t value) {
  Pic& p = *static_cast<Pic*>(context);
  if (offset == 0) {
    CommandWrite(p, value);
  } else {
    DataWrite(p, value);
  }
}

// What a BIOS leaves on unused IRQ vectors: acknowledge and return.
void DefaultIrqHandler(CpuRegs&, void* context) {
  if (context != nullptr) IoOut(kPicSlaveCommand, kPicEoi);
  IoOut(kPicMasterCommand, kPicEoi);
}

// On an AT the bus's IRQ 2 pin is wired to the slave's input 1 (IRQ 9).
int Wired(int irq) { return irq == kPicCascadeIrq ? 9 : irq; }

}  // namespace

void PicSetup() {
  gPic[0] = Pic{};
  gPic[1] = Pic{};
  gPic[0].vectorBase = 0x08;
  gPic[1].vectorBase = 0x70;
  // As an AT BIOS leaves it: timer, keyboard and the cascade unmasked on the
  // master; every slave input masked until a driver wants one.
  gPic[0].imr = 0xB8;
  gPic[1].imr = 0xFF;
  IoClaim(kPicMasterCommand, 2, IoDevice{PicIn, PicOut, &gPic[0]});
  IoClaim(kPicSlaveCommand, 2, IoDevice{PicIn, PicOut, &gPic[1]});
  CpuSetInterruptController(PicAcknowledge, nullptr);
  NoteRequests();
  static int slaveTag;
  for (int irq = 2; irq < 16; ++irq) {
    uint8_t vector = static_cast<uint8_t>(irq < 8 ? 0x08 + irq : 0x70 + irq - 8);
    if (!CpuGetVector(vector).IsNil()) continue;
    CpuSetVector(vector, CpuRegisterHandler(DefaultIrqHandler, irq < 8 ? nullptr : &slaveTag));
  }
}

void PicRaiseLine(int irq) {
  if (irq < 0 || irq > 15) return;
  irq = Wired(irq);
  Pic& p = gPic[irq >> 3];
  int level = irq & 7;
  // Edge-triggered: a request is latched on the rising edge only.
  if (p.inputCount[level]++ == 0) {
    p.irr |= static_cast<uint8_t>(1 << level);
    NoteRequests();
  }
}

void PicLowerLine(int irq) {
  if (irq < 0 || irq > 15) return;
  irq = Wired(irq);
  Pic& p = gPic[irq >> 3];
  int level = irq & 7;
  if (p.inputCount[level] == 0) return;
  // A request withdrawn before the acknowledge is forgotten, so a condition
  // the program cleared with interrupts off does not call its handler later.
  if (--p.inputCount[level] == 0) {
    p.irr &= static_cast<uint8_t>(~(1 << level));
    NoteRequests();
  }
}

int PicAcknowledge(void*) {
  Pic& master = gPic[0];
  // Nearly every call finds nothing requested: answer that without ranking.
  if (master.irr == 0 && gPic[1].irr == 0) return -1;
  int level = Pending(master, MasterRequests());
  if (level < 0) return -1;
  master.isr |= static_cast<uint8_t>(1 << level);
  if (level != kPicCascadeIrq) {
    master.irr &= static_cast<uint8_t>(~(1 << level));
    NoteRequests();
    return master.vectorBase + level;
  }
  Pic& slave = gPic[1];
  int slaveLevel = Pending(slave, slave.irr);
  if (slaveLevel < 0) {  // cannot happen: the cascade input follows the slave
    master.isr &= static_cast<uint8_t>(~(1 << level));
    return -1;
  }
  slave.isr |= static_cast<uint8_t>(1 << slaveLevel);
  slave.irr &= static_cast<uint8_t>(~(1 << slaveLevel));
  NoteRequests();
  return slave.vectorBase + slaveLevel;
}

PicState PicGetState(bool slave) {
  const Pic& p = gPic[slave ? 1 : 0];
  return PicState{p.imr, slave ? p.irr : MasterRequests(), p.isr, p.vectorBase};
}
