// The two cascaded 8259 interrupt controllers of an AT: master at 20h/21h
// (IRQ 0-7, vectors 08h-0Fh), slave at A0h/A1h (IRQ 8-15, vectors 70h-77h)
// on master input 2. Edge-triggered, fully nested; not an APIC.
#pragma once
#include <cstdint>

// Resets both controllers, claims their ports, becomes the CPU's interrupt
// controller and puts an EOI-only handler on every unset IRQ 2-15 vector (as
// a BIOS does).
void PicSetup();

// A device's interrupt output on input `irq` (0-15) goes high or low. Several
// devices may share an input (COM1/COM3): the input is high while any is.
// Each device reports only its own transitions.
void PicRaiseLine(int irq);
void PicLowerLine(int irq);

// The CPU's acknowledge cycle: the vector of the highest-priority pending
// unmasked request, now in service; -1 when none.
int PicAcknowledge(void* context);

// State for tests and diagnostics (also readable through OCW3).
struct PicState {
  uint8_t imr, irr, isr, vectorBase;
};
PicState PicGetState(bool slave);
