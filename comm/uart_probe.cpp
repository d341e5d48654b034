// Register probes of the 8250/16450/16550 family on a base address: is a
// UART there, which type it is, and the 16550 FIFO switch. No port record
// is involved; the door start-up uses these before it opens the port.
#include "comm/uart_driver.h"
#include "comm/uart_internal.h"

using namespace uart_detail;

namespace {

// A write of this value to the scratch register reads back only where the
// register exists (every type but the 8250B).
constexpr uint8_t kScratchPattern = 0xF0;

// Bits that read as 0 on every UART of the family.
constexpr uint8_t kIerAlwaysZero = static_cast<uint8_t>(~kIerMask);  // bits 7-4
constexpr uint8_t kIirAlwaysZero =
    static_cast<uint8_t>(~(kIirFifoMask | kIirIdMask | kIirNoInterrupt));  // bits 5-4
constexpr uint8_t kMcrAlwaysZero = static_cast<uint8_t>(~kMcrMask);        // bits 7-5

}  // namespace

bool UartPresent(uint16_t base) {
  if ((InAt(base, kUartIer) & kIerAlwaysZero) != 0) return false;
  if ((InAt(base, kUartIir) & kIirAlwaysZero) != 0) return false;
  if ((InAt(base, kUartMcr) & kMcrAlwaysZero) != 0) return false;
  uint8_t ier = InAt(base, kUartIer);
  OutAt(base, kUartIer, 0);
  uint8_t cleared = InAt(base, kUartIer);
  OutAt(base, kUartIer, ier);
  return cleared == 0;
}

uint8_t UartType(uint16_t base, bool checkPresent) {
  if (checkPresent && !UartPresent(base)) return kUartTypeNone;

  uint8_t scratch = InAt(base, kUartScr);
  OutAt(base, kUartScr, kScratchPattern);
  if (InAt(base, kUartScr) != kScratchPattern) return kUartType8250B;
  OutAt(base, kUartScr, scratch);

  // Switching the FIFO on shows which kind it is in IIR bits 7-6. A FIFO that
  // was off before the probe is switched off again.
  uint8_t before = InAt(base, kUartIir);
  OutAt(base, kUartFcr, kFcrEnable | kFcrTrigger14);
  uint8_t after = InAt(base, kUartIir);
  if ((before & kIirFifoMask) != kIirFifoEnabled) {
    OutAt(base, kUartFcr, kFcrEnable);
    OutAt(base, kUartFcr, 0);
  }
  switch (after & kIirFifoMask) {
    case kIirFifoEnabled:
      return kUartType16550A;
    case kIirFifoBroken:
      return kUartType16550;
    default:
      // 00 is a UART without FIFO. 01 comes from no UART of the family; it is
      // taken as one without a usable FIFO, so nothing relies on one.
      return kUartType16450;
  }
}

bool UartFifoEnabled(uint16_t base) {
  return (InAt(base, kUartIir) & kIirFifoMask) == kIirFifoEnabled;
}

void UartSetFifo(uint16_t base, bool enable, uint8_t level) {
  OutAt(base, kUartFcr, kFcrEnable);
  uint8_t value = 0;
  if (enable) {
    if (level < 4) {
      value = kFcrEnable | kFcrTrigger1;
    } else if (level < 8) {
      value = kFcrEnable | kFcrTrigger4;
    } else if (level < 14) {
      value = kFcrEnable | kFcrTrigger8;
    } else {
      value = kFcrEnable | kFcrTrigger14;
    }
  }
  OutAt(base, kUartFcr, value);
}
