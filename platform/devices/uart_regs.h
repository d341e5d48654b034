// Register offsets and bits of the 8250/16450/16550 UART family, as offsets
// from a port's base address. Shared by the UART model and the UART driver;
// no behaviour lives here.
#pragma once
#include <cstdint>

// Register offsets (DLAB = line control bit 7).
constexpr uint16_t kUartRbr = 0;  // receive buffer (read, DLAB 0)
constexpr uint16_t kUartThr = 0;  // transmit holding (write, DLAB 0)
constexpr uint16_t kUartDll = 0;  // divisor latch low byte (DLAB 1)
constexpr uint16_t kUartIer = 1;  // interrupt enable (DLAB 0)
constexpr uint16_t kUartDlm = 1;  // divisor latch high byte (DLAB 1)
constexpr uint16_t kUartIir = 2;  // interrupt identification (read)
constexpr uint16_t kUartFcr = 2;  // FIFO control (write)
constexpr uint16_t kUartLcr = 3;  // line control
constexpr uint16_t kUartMcr = 4;  // modem control
constexpr uint16_t kUartLsr = 5;  // line status
constexpr uint16_t kUartMsr = 6;  // modem status
constexpr uint16_t kUartScr = 7;  // scratch (absent on the 8250B)
constexpr uint16_t kUartPortCount = 8;  // ports a UART occupies

// Interrupt enable register.
constexpr uint8_t kIerRxData = 0x01;      // received data available / timeout
constexpr uint8_t kIerThre = 0x02;        // transmit holding register empty
constexpr uint8_t kIerLineStatus = 0x04;  // receiver line status
constexpr uint8_t kIerModemStatus = 0x08; // modem status change
constexpr uint8_t kIerMask = 0x0F;        // bits 4-7 always read 0

// Interrupt identification register.
constexpr uint8_t kIirNoInterrupt = 0x01;  // bit 0 set: nothing pending
constexpr uint8_t kIirIdMask = 0x0E;       // bits 3-1: which interrupt
constexpr uint8_t kIirModemStatus = 0x00;  // modem status (lowest priority)
constexpr uint8_t kIirThre = 0x02;         // transmit holding register empty
constexpr uint8_t kIirRxData = 0x04;       // received data at trigger level
constexpr uint8_t kIirLineStatus = 0x06;   // receiver line status (highest)
constexpr uint8_t kIirRxTimeout = 0x0C;    // character timeout (FIFO mode)
constexpr uint8_t kIirFifoMask = 0xC0;     // bits 7-6: FIFO state
constexpr uint8_t kIirFifoEnabled = 0xC0;  // 11: 16550A with FIFO on
constexpr uint8_t kIirFifoBroken = 0x80;   // 10: 16550 with FIFO on (unusable)

// FIFO control register (write only).
constexpr uint8_t kFcrEnable = 0x01;        // FIFO on
constexpr uint8_t kFcrClearRx = 0x02;       // reset receive FIFO (self-clearing)
constexpr uint8_t kFcrClearTx = 0x04;       // reset transmit FIFO (self-clearing)
constexpr uint8_t kFcrDmaMode = 0x08;       // DMA mode select (no effect here)
constexpr uint8_t kFcrTriggerMask = 0xC0;   // bits 7-6: receive trigger level
constexpr uint8_t kFcrTrigger1 = 0x00;      // interrupt at 1 byte
constexpr uint8_t kFcrTrigger4 = 0x40;      // at 4 bytes
constexpr uint8_t kFcrTrigger8 = 0x80;      // at 8 bytes
constexpr uint8_t kFcrTrigger14 = 0xC0;     // at 14 bytes

// Line control register.
constexpr uint8_t kLcrWordLengthMask = 0x03;  // 0..3 = 5..8 data bits
constexpr uint8_t kLcrStopBits = 0x04;        // 2 stop bits (1.5 with 5 bits)
constexpr uint8_t kLcrParityEnable = 0x08;    // parity bit present
constexpr uint8_t kLcrEvenParity = 0x10;      // even (else odd)
constexpr uint8_t kLcrStickParity = 0x20;     // mark/space parity
constexpr uint8_t kLcrParityMask = 0x38;      // bits 5-3: parity selection
constexpr uint8_t kLcrBreak = 0x40;           // force the line to spacing
constexpr uint8_t kLcrDlab = 0x80;            // divisor latch access

// Modem control register.
constexpr uint8_t kMcrDtr = 0x01;       // data terminal ready
constexpr uint8_t kMcrRts = 0x02;       // request to send
constexpr uint8_t kMcrOut1 = 0x04;      // user output 1
constexpr uint8_t kMcrOut2 = 0x08;      // user output 2: gates the IRQ line on a PC
constexpr uint8_t kMcrLoopback = 0x10;  // internal loopback
constexpr uint8_t kMcrMask = 0x1F;      // bits 5-7 always read 0

// Line status register.
constexpr uint8_t kLsrDataReady = 0x01;     // a received byte is waiting
constexpr uint8_t kLsrOverrun = 0x02;       // overrun error
constexpr uint8_t kLsrParity = 0x04;        // parity error
constexpr uint8_t kLsrFraming = 0x08;       // framing error
constexpr uint8_t kLsrBreak = 0x10;         // break received
constexpr uint8_t kLsrThre = 0x20;          // transmit holding register empty
constexpr uint8_t kLsrTemt = 0x40;          // transmitter empty (holding and shift)
constexpr uint8_t kLsrFifoError = 0x80;     // error byte in the receive FIFO
constexpr uint8_t kLsrErrorMask = 0x1E;     // overrun, parity, framing, break

// Modem status register.
constexpr uint8_t kMsrDeltaCts = 0x01;   // CTS changed since last read
constexpr uint8_t kMsrDeltaDsr = 0x02;   // DSR changed since last read
constexpr uint8_t kMsrTrailingRi = 0x04; // RI went from on to off
constexpr uint8_t kMsrDeltaDcd = 0x08;   // DCD changed since last read
constexpr uint8_t kMsrDeltaMask = 0x0F;  // all four delta bits
constexpr uint8_t kMsrCts = 0x10;        // clear to send
constexpr uint8_t kMsrDsr = 0x20;        // data set ready
constexpr uint8_t kMsrRi = 0x40;         // ring indicator
constexpr uint8_t kMsrDcd = 0x80;        // data carrier detect

// Divisor latch: baud = kUartDivisorBase / divisor.
constexpr uint32_t kUartDivisorBase = 115200;

// 8259 interrupt controllers.
constexpr uint16_t kPicMasterCommand = 0x20;  // OCW2/OCW3, ICW1
constexpr uint16_t kPicMasterData = 0x21;     // interrupt mask register
constexpr uint16_t kPicSlaveCommand = 0xA0;
constexpr uint16_t kPicSlaveData = 0xA1;
constexpr uint8_t kPicEoi = 0x20;             // non-specific end of interrupt
constexpr uint8_t kPicSpecificEoi = 0x60;     // OR the level (0..7)
constexpr uint8_t kPicCascadeIrq = 2;         // slave is wired to master IRQ 2
