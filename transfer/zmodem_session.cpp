// The ZModem sender's record and session: creation with its defaults and
// release, the transmit loop that gives the time away while the line is
// busy, the purge after a position request and the cancel on the line. The
// states themselves are in zmodem_sender.cpp.
#include <cstring>

#include "comm/comm_util.h"
#include "comm/port.h"
#include "platform/core/machine.h"
#include "transfer/zmodem.h"

namespace {

constexpr uint16_t kDefaultWait = 1092;  // 60 seconds

}  // namespace

void ZmodemInit(ZmodemRec*& zm, PortRec* port) {
  AsyncStatus = kAsyncOk;
  zm = nullptr;
  if (port != nullptr && port->buffersAccessible && port->outSize < kZmEscapeSize + kZmTxReserve) {
    PortError(port, kZmBufferTooSmall);
    AsyncStatus = kZmBufferTooSmall;
    return;
  }
  ProtocolRec* p = nullptr;
  ProtocolInit(p, port, 0);
  if (p == nullptr) return;
  ZmodemRec* z = CommNew<ZmodemRec>();
  void* data = nullptr;
  void* escape = nullptr;
  if (z == nullptr || !TryAllocate(data, kZmBlockSize) || !TryAllocate(escape, kZmEscapeSize + kZmPacketTailRoom)) {
    ReleaseBlock(data, kZmBlockSize);
    CommDelete(z);
    ProtocolDone(p);
    PortError(port, kAsyncNoMemory);
    if (AsyncStatus == kAsyncOk) AsyncStatus = kAsyncNoMemory;
    return;
  }
  z->protocol = p;
  z->dataBuffer = static_cast<uint8_t*>(data);
  z->escapeBuffer = static_cast<uint8_t*>(escape);
  p->owner = z;
  p->blockLen = kZmBlockSize;
  p->handshakeWait = kDefaultWait;
  p->blockOverhead = kZmBlockOverhead;
  p->fileTime = 0;
  p->fileOffset = 0;
  zm = z;
}

void ZmodemDone(ZmodemRec*& zm) {
  if (zm == nullptr) return;
  void* data = zm->dataBuffer;
  void* escape = zm->escapeBuffer;
  ReleaseBlock(data, kZmBlockSize);
  ReleaseBlock(escape, kZmEscapeSize + kZmPacketTailRoom);
  ProtocolDone(zm->protocol);
  CommDelete(zm);
}

void ZmodemTransmit(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  ZmodemPrepareTransmit(zm);
  if (AsyncStatus != kAsyncOk) return;
  for (;;) {
    p.backgroundHook(p);
    if (ZmodemTransmitStep(zm) == 2) break;
    // Nothing could move: give the time away until the line has input or
    // room, or as long as the step said (the timers then move on).
    if (zm.stepIdle) {
      const uint16_t status = AsyncStatus;
      MachineIdle(zm.idleWaitMs);
      AsyncStatus = status;
    }
  }
}

void ZmodemPurgeWholePackets(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  // A subpacket cut in the middle would run on, for the receiver, into the
  // next header: it would see a bad CRC and ask again, endlessly.
  const uint32_t sent = zm.queuedTotal - PortOutUsed(p.port);
  for (uint8_t i = 0; i < zm.packetEndCount; ++i) {
    const uint32_t end = zm.packetEnds[i];
    if (static_cast<int32_t>(end - sent) <= 0) continue;
    EventTimer timer;
    NewTimer(timer, p.transmitTimeout);
    while (static_cast<int32_t>(zm.queuedTotal - PortOutUsed(p.port) - end) < 0 && !TimerExpired(timer)) {
      MachineIdle(1);
    }
    break;
  }
  const uint16_t left = PortOutUsed(p.port);
  PortFlushOut(p.port);
  zm.queuedTotal -= left;
  zm.packetEndCount = 0;
}

void ZmodemCancel(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  const int32_t queued = PortOutUsed(p.port);
  if (p.blockLen != 0 && queued > p.blockLen) {
    p.bytesTransferred -= queued - (queued / p.blockLen) * p.blockOverhead;
  }
  PortFlushOut(p.port);
  zm.queuedTotal -= static_cast<uint32_t>(queued);
  zm.packetEndCount = 0;
  PortPutString(p.port, PString(8, static_cast<char>(kCan)) + PString(10, static_cast<char>(kBs)));
  PortDrainOut(p.port, 1);
  AsyncStatus = kZmCancelled;
}
