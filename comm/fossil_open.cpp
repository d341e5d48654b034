// Opening and closing FOSSIL ports and their line settings: the initialise
// call, the thin port record in PortTable 9..36, the line parameter byte
// and the bit-rate codes. The other operations are in fossil_ops.cpp.
#include "comm/comm_util.h"
#include "comm/fossil_driver.h"

namespace fossil_detail {

namespace {

// Bit rates of the three-bit rate code (bits 7-5 of the line parameter byte).
constexpr int32_t kRateOfCode[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

// The rate code of a bit rate: baud div 10 must be one of the eight rates
// div 10.
bool RateCode(int32_t baud, uint8_t& code) {
  for (uint8_t c = 0; c < 8; ++c) {
    if (baud / 10 == kRateOfCode[c] / 10) {
      code = c;
      return true;
    }
  }
  return false;
}

// Parity 0 none, 1 odd, 2 even as the FOSSIL's two-bit code; mark and space
// have none.
bool ParityCode(uint8_t parity, uint8_t& code) {
  static constexpr uint8_t kCodes[3] = {0, 1, 3};
  if (parity > 2) return false;
  code = kCodes[parity];
  return true;
}

// Takes the port out of PortTable and frees it; the reference may be the
// table entry itself (ClosePortsOnExit), so the record is held apart first.
void Release(PortRec*& port) {
  PortRec* p = port;
  port = nullptr;
  if (p->tableIndex >= kPortFirstFossilIndex && p->tableIndex <= kPortTableSize &&
      PortTable[p->tableIndex] == p) {
    PortTable[p->tableIndex] = nullptr;
  }
  CommDelete(p);
}

}  // namespace

void FossilOpenKeep(uint8_t comName, uint16_t, uint16_t, PortRec*& port) {
  // The buffer sizes are the FOSSIL's own business.
  AsyncStatus = kAsyncOk;
  fossilRegs.bx = 0;
  FossilCall(kFnInit, comName);
  if (fossilRegs.ax != kFossilSignature) {
    AsyncStatus = kAsyncNoFossil;  // the caller's reference is left as it was
    return;
  }

  PortRec* p = CommNew<PortRec>();
  if (p == nullptr) {
    AsyncStatus = kAsyncNoMemory;
    return;
  }
  uint8_t index = 0;
  for (uint8_t i = kPortFirstFossilIndex; i <= kPortTableSize && index == 0; ++i) {
    if (PortTable[i] == nullptr) index = i;
  }
  if (index == 0) {
    CommDelete(p);
    AsyncStatus = kAsyncNoSlot;
    return;
  }
  p->tableIndex = index;
  PortTable[index] = p;

  p->comName = comName;
  p->options = kPortDefaultFossilOptions;
  p->inSize = 0xFFFF;
  p->outSize = 0xFFFF;
  p->inCount = 0;
  p->outCount = 0;
  p->buffersAccessible = false;
  p->bufferedOutput = false;
  p->txIdle = true;
  p->mcrShadow = 0;
  p->swFlowOptions = 0;
  p->hwFlowLines = 0;
  p->modemStatus = 0;
  p->lineStatus = 0;
  p->closeProc = FossilClose;
  p->errorProc = PortNoErrorProc;
  p->errorData = nullptr;
  p->abortFunc = PortNeverAbort;
  p->reduceCodes = false;
  FossilGetLine(p, p->baud, p->parity, p->dataBits, p->stopBits, true);
  port = p;
}

void FossilOpen(uint8_t comName, int32_t baud, uint8_t parity, uint8_t dataBits, uint8_t stopBits,
                uint16_t inSize, uint16_t outSize, uint16_t options, PortRec*& port) {
  FossilOpenKeep(comName, inSize, outSize, port);
  if (AsyncStatus != kAsyncOk) return;
  FossilSetLine(port, baud, parity, dataBits, stopBits);
  if (AsyncStatus != kAsyncOk) {
    Release(port);
    return;
  }
  // Bit 0x1000 means nothing on a FOSSIL port and stays clear.
  port->options = static_cast<uint16_t>(options & ~kPortOptProtected);
}

void FossilClose(PortRec*& port) {
  AsyncStatus = kAsyncOk;
  if (port == nullptr) return;
  // The deinitialise call is prepared but not made: the FOSSIL stays
  // initialised, and the host BBS keeps the line as the door leaves it.
  SetRegHi(fossilRegs.ax, kFnDeinit);
  fossilRegs.dx = port->comName;
  Release(port);
}

void FossilSetLine(PortRec* port, int32_t baud, uint8_t parity, uint8_t dataBits,
                   uint8_t stopBits) {
  AsyncStatus = kAsyncOk;
  uint8_t rate = 0;
  if (baud == 0) {
    if (!RateCode(port->baud, rate)) rate = 0;
  } else if (!RateCode(baud, rate)) {
    PortError(port, kAsyncFossilBaud);
    return;
  }
  uint8_t parityCode = 0;
  if (!ParityCode(parity, parityCode)) {
    PortError(port, kAsyncFossilParity);
    return;
  }
  // Outside these the fields would run into each other in the byte.
  if (dataBits < 5 || dataBits > 8 || stopBits < 1 || stopBits > 2) {
    PortError(port, kAsyncBadArgument);
    return;
  }
  const auto params = static_cast<uint8_t>((rate << 5) + (parityCode << 3) +
                                           ((stopBits - 1) << 2) + (dataBits - 5));
  // The value going in, function number included: a FOSSIL that answers
  // changes it.
  fossilRegs.ax = RegPair(kFnSetLine, params);
  const uint16_t before = fossilRegs.ax;
  FossilCall(kFnSetLine, static_cast<uint16_t>(port->comName & 7));
  if (fossilRegs.ax == before) {
    PortError(port, kAsyncFossilLineRefused);
    return;
  }
  if (baud != 0) port->baud = baud;
  port->parity = parity;
  port->dataBits = dataBits;
  port->stopBits = stopBits;
}

void FossilGetLine(PortRec* port, int32_t& baud, uint8_t& parity, uint8_t& dataBits,
                   uint8_t& stopBits, bool fromHardware) {
  if (!fromHardware) {
    baud = port->baud;
    parity = port->parity;
    dataBits = port->dataBits;
    stopBits = port->stopBits;
    return;
  }
  FossilReadInfo(port);
  baud = kRateOfCode[FossilInfoByte(kInfoLineParams) >> 5];
  parity = 0;
  dataBits = 8;
  stopBits = 1;
}

}  // namespace fossil_detail
