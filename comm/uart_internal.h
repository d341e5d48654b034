// What the UART driver's own files share: the driver operations by name, the
// transmit primitives the interrupt handler and the foreground both use, and
// the interrupt slots. Not for use outside comm/uart_*.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/port.h"
#include "platform/core/io_bus.h"
#include "platform/devices/uart_regs.h"

namespace uart_detail {

// Register access relative to a port's base address.
inline uint8_t In(const PortRec* p, uint16_t reg) {
  return IoIn(static_cast<uint16_t>(p->baseAddr + reg));
}
inline void Out(const PortRec* p, uint16_t reg, uint8_t value) {
  IoOut(static_cast<uint16_t>(p->baseAddr + reg), value);
}
// A string OUT of `count` bytes to one register.
inline void OutBlock(const PortRec* p, uint16_t reg, const uint8_t* data, std::size_t count) {
  IoOutBlock(static_cast<uint16_t>(p->baseAddr + reg), data, count);
}
inline uint8_t InAt(uint16_t base, uint16_t reg) { return IoIn(static_cast<uint16_t>(base + reg)); }
inline void OutAt(uint16_t base, uint16_t reg, uint8_t value) {
  IoOut(static_cast<uint16_t>(base + reg), value);
}

// Interrupt-enable values the driver uses: everything but transmit, and all.
constexpr uint8_t kIerNoTransmit = kIerRxData | kIerLineStatus | kIerModemStatus;  // 0x0D
constexpr uint8_t kIerAll = kIerNoTransmit | kIerThre;                             // 0x0F

// Polls of the line status before SendNow and the break give up and write
// anyway: a UART that never reports an empty holding register must not hang
// the program.
constexpr uint32_t kThrePollLimit = 1u << 20;

// Reads line status, modem status, receive buffer and interrupt
// identification once each, which clears pending conditions.
void ClearPending(PortRec* p);

// The transmit primitives; both run with interrupts disabled.
void TransmitNext(PortRec* p);
void SendNow(PortRec* p, uint8_t ch);
// Starts an idle transmitter from the foreground (interrupts disabled).
void StartTransmitter(PortRec* p);
// Waits (bounded) until the line status shows `bits`.
void WaitLineStatus(const PortRec* p, uint8_t bits);

// Interrupt slots 1..8: the port served by each entry.
bool SlotTake(PortRec* p);  // first free slot into p->isrSlot; false when none
void SlotFree(PortRec* p);
// Far address of entry k (1..8), registered with the CPU on demand.
FarPtr SlotEntryAddress(uint8_t slot);
void SlotsReset();

// The common interrupt handler, for the port of one slot.
void UartInterrupt(PortRec* p);

// The driver operations, in table order.
void UartOpen(uint8_t comName, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits,
              uint16_t inSize, uint16_t outSize, uint16_t options, PortRec*& port);
void UartOpenKeep(uint8_t comName, uint16_t inSize, uint16_t outSize, PortRec*& port);
void UartClose(PortRec*& port);
void UartSetLine(PortRec* p, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits);
void UartGetLine(PortRec* p, int32_t& baud, uint8_t& parity, uint8_t& dataBits, uint8_t& stopBits,
                 bool fromHardware);
void UartSetModem(PortRec* p, bool dtr, bool rts);
void UartGetModem(PortRec* p, bool& dtr, bool& rts);
void UartGetChar(PortRec* p, uint8_t& ch);
void UartPeekChar(PortRec* p, uint8_t& ch, uint16_t n);
void UartPutChar(PortRec* p, uint8_t ch);
void UartStartTransmit(PortRec* p);
bool UartCharReady(PortRec* p);
bool UartTransReady(PortRec* p);
void UartSendBreak(PortRec* p);
void UartActivate(PortRec* p, bool installVector);
void UartDeactivate(PortRec* p, bool restoreVector);
void UartPortSaveState(PortRec* p, PortSaveArea& area);
void UartPortRestoreState(PortRec* p, const PortSaveArea& area);
uint8_t UartLineStatus(PortRec* p);
uint8_t UartModemStatus(PortRec* p);
void UartSetHWFlow(PortRec* p, bool enable, uint16_t full, uint16_t resume, uint8_t hwOptions);
uint8_t UartHWFlowState(PortRec* p);
void UartSetSWFlow(PortRec* p, bool enable, uint16_t full, uint16_t resume, uint8_t swOptions);
uint8_t UartSWFlowState(PortRec* p);
void UartSetSWFlowChars(PortRec* p, uint8_t xon, uint8_t xoff, bool resume);
void UartBufferStatus(PortRec* p, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed,
                      uint16_t& outUsed);
void UartFlushBuffers(PortRec* p, bool flushIn, bool flushOut);
void UartSetUart(uint8_t comName, uint16_t base, uint8_t irq, uint8_t vector);

}  // namespace uart_detail
