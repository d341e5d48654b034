// The ZModem sender's state machine: each state's action, and one step per
// call with the abort test, the status pacing and the header reader in front
// of the action. Creation, the transmit loop and the cancel are in
// zmodem_session.cpp.
#include <algorithm>
#include <cstring>

#include "comm/comm_strings.h"
#include "comm/comm_util.h"
#include "comm/port.h"
#include "transfer/zmodem.h"

namespace {

constexpr char kAutoStart[] = "rz\r";

bool IsWaitingState(uint8_t state) {
  switch (state) {
    case kZsWaitReceiverInit:
    case kZsWaitFilePosition:
    case kZsSendData:
    case kZsWaitAck:
    case kZsWaitEofReply:
    case kZsWaitFinishReply:
      return true;
    default:
      return false;
  }
}

void CountError(ProtocolRec& p) {
  ++p.blockErrors;
  ++p.totalErrors;
}

bool GotHeader() { return AsyncStatus == kProtoHeaderReceived; }
bool TimedOutOrBadCrc() { return AsyncStatus == kZmTimeout || AsyncStatus == kZmBadCrc; }

void StartReplyTimer(ZmodemRec& zm, int32_t ticks) {
  NewTimer(zm.replyTimer, ticks);
  zm.replyTimerPending = false;
}

// The reply timer at the step's tick; one left pending starts there.
bool ReplyTimerExpired(ZmodemRec& zm) {
  if (zm.replyTimerPending) {
    NewTimerAt(zm.replyTimer, zm.protocol->transmitTimeout, zm.stepTick);
    zm.replyTimerPending = false;
    return false;
  }
  return TimerExpiredAt(zm.replyTimer, zm.stepTick);
}

// Reports a code and goes to Error with it.
void Fail(ZmodemRec& zm, uint16_t code) {
  PortError(zm.protocol->port, code);
  AsyncStatus = static_cast<uint16_t>(code % kAsyncReported);
  zm.state = kZsError;
}

// Cancels on the line but keeps the code that caused it.
void CancelKeeping(ZmodemRec& zm) {
  const uint16_t code = AsyncStatus;
  ZmodemCancel(zm);
  AsyncStatus = code;
  zm.state = kZsError;
}

void SetFileHeaderFlags(ZmodemRec& zm) {
  std::memset(zm.txHeader, 0, sizeof zm.txHeader);
  zm.txHeader[2] = zm.managementOption;
  if (zm.resumeOption) zm.txHeader[3] = ZCRESUM;
}

void SendFileHeaderAndInfo(ZmodemRec& zm) {
  SetFileHeaderFlags(zm);
  ZmodemSendBinaryHeader(zm, ZFILE);
  zm.terminator = ZCRCW;
  ZmodemEscapeBlock(zm);
  ZmodemSendDataSubpacket(zm);
}

// A position the receiver asks for must lie within the file; anything else
// is treated as a damaged header.
bool PositionInFile(ZmodemRec& zm) {
  const int32_t position = ZmodemRxPosition(zm);
  if (position >= 0 && position <= zm.protocol->fileSize) return true;
  ++zm.protocol->totalErrors;
  PortError(zm.protocol->port, kZmBadCrc + kAsyncReported);
  AsyncStatus = kZmBadCrc;
  return false;
}

void Reposition(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  const int32_t position = ZmodemRxPosition(zm);
  p.fileOffset = position;
  p.bytesTransferred = position;
  p.bytesRemaining = p.fileSize - position;
  if (p.blockLen > kZmMinBlock) p.blockLen = static_cast<uint16_t>(p.blockLen / 2);
  zm.reducedBlock = true;
  zm.goodBlocks = 0;
  zm.ackAfterReposition = true;
  zm.repositionUnacked = true;
  zm.repositionAt = position;
  ZmodemPurgeWholePackets(zm);
  zm.state = kZsStartData;
}

// A request for the position just served, before that answer's first
// subpacket was acknowledged: the receiver sent it before it saw the answer.
bool DuplicatePosition(const ZmodemRec& zm) {
  return zm.repositionUnacked && ZmodemRxPosition(zm) == zm.repositionAt;
}

// Bytes a tick the line has taken from the port since this file started, at
// the tick `now`; 0 before a tick has passed or a byte has gone.
double LineBytesPerTick(const ZmodemRec& zm, int32_t now) {
  const uint32_t taken = zm.queuedTotal - PortOutUsed(zm.protocol->port) - zm.lineBytesAtStart;
  const int32_t ticks = ElapsedTicksAt(zm.protocol->elapsedTimer, now);
  return ticks > 0 && taken > 0 ? static_cast<double>(taken) / ticks : 0;
}

uint16_t RepositionAckWait(const ZmodemRec& zm) {
  const double perTick = LineBytesPerTick(zm, TickCount());
  if (perTick <= 0) return kZmRepositionAckWait;
  const double wait = (kZmLineHoldBytes + PortOutUsed(zm.protocol->port)) / perTick * 1.5 + kZmRepositionAckWait;
  return static_cast<uint16_t>(std::min<double>(wait, kZmRepositionAckWaitMax));
}

// The idle wait while the port has no room for the subpacket: as long as
// the line takes to carry kZmRoomWaitBytes at its pace so far, from a
// millisecond to kZmIdleWaitMs. A host line that holds all it lets the
// kernel hold does not end the wait when room comes, so a fast line is
// looked at again within a millisecond; a slow one, as before, once a tick.
// Before a file's first tick shows the pace, a millisecond: a fast line
// would otherwise stand still for a tick at the start of every file, and a
// slow one holds no more for it than its limits let it.
uint16_t RoomWaitMs(const ZmodemRec& zm) {
  constexpr double kMsPerTick = 1000.0 * kRateSecs / kRateTicks;
  const double perTick = LineBytesPerTick(zm, zm.stepTick);
  if (perTick <= 0) return 1;
  return static_cast<uint16_t>(std::clamp<double>(kZmRoomWaitBytes / perTick * kMsPerTick, 1, kZmIdleWaitMs));
}

void FileCompleted(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  p.closeInputHook(p);
  AsyncStatus = kAsyncOk;
  p.logHook(p, kLogFileCompleted);
  zm.state = kZsNextFile;
}

// A ZRINIT after this file's ZEOF: the receiver has closed the file and waits
// for the next one, so whatever the sender went back to send is not needed.
void ReceiverHasTheFile(ZmodemRec& zm) {
  ZmodemPurgeWholePackets(zm);
  FileCompleted(zm);
}

// ---------------------------------------------------------------------------
// The states' actions.
void Initial(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  zm.canCount = 0;
  std::memcpy(zm.attention, kAutoStart, sizeof kAutoStart);
  ZmodemSendAttention(zm);
  std::memset(zm.attention, 0, sizeof zm.attention);
  std::memset(zm.txHeader, 0, sizeof zm.txHeader);
  ZmodemSendHexHeader(zm, ZRQINIT);
  p.blockErrors = 0;
  StartReplyTimer(zm, p.handshakeWait);
  zm.headerState = 0;
  zm.state = kZsWaitReceiverInit;
}

void WaitReceiverInit(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  if (GotHeader()) {
    switch (zm.rxType) {
      case ZRINIT:
        ZmodemParseReceiverInit(zm);
        zm.state = kZsNextFile;
        break;
      case ZCHALLENGE:
        std::memcpy(zm.txHeader, zm.rxHeader, sizeof zm.txHeader);
        ZmodemSendHexHeader(zm, ZACK);
        break;
      case ZRQINIT:
        break;
      default:
        ZmodemSendHexHeader(zm, ZNAK);
        break;
    }
  } else if (TimedOutOrBadCrc()) {
    CountError(p);
    if (p.blockErrors > p.handshakeRetry) {
      Fail(zm, kZmNoReceiverInit);
      return;
    }
    std::memset(zm.txHeader, 0, sizeof zm.txHeader);
    ZmodemSendHexHeader(zm, ZRQINIT);
    StartReplyTimer(zm, p.handshakeWait);
  } else {
    zm.stepIdle = true;
  }
}

void NextFile(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  PString name;
  if (!p.nextFileHook(p, name)) {
    zm.state = kZsSendFinish;
    return;
  }
  zm.fileStarted = true;
  zm.eofSent = false;
  zm.repositionUnacked = false;
  p.fileName = PStrCutCopy(UpcaseString(name), kProtocolNameMax);
  p.logHook(p, kLogFileStarted);
  p.openInputHook(p);
  if (AsyncStatus != kAsyncOk) {
    CancelKeeping(zm);
    return;
  }
  NewTimer(p.elapsedTimer, 0);
  zm.lineBytesAtStart = zm.queuedTotal - PortOutUsed(p.port);
  zm.elapsedRunning = true;
  p.fileOffset = 0;
  ZmodemBuildFileInfo(zm);
  p.forceStatus = true;
  zm.state = kZsSendFileHeader;
}

void SendFileHeader(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  SendFileHeaderAndInfo(zm);
  p.bytesTransferred = 0;
  p.bytesRemaining = 0;
  p.blockErrors = 0;
  StartReplyTimer(zm, p.handshakeWait);
  zm.headerState = 0;
  zm.state = kZsWaitFilePosition;
}

void WaitFilePosition(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  if (GotHeader()) {
    switch (zm.rxType) {
      case ZRPOS:
        if (!PositionInFile(zm)) break;
        p.fileOffset = p.bytesTransferred = p.initialOffset = ZmodemRxPosition(zm);
        p.bytesRemaining = p.fileSize - p.fileOffset;
        zm.state = kZsStartData;
        return;
      case ZSKIP:
        AsyncStatus = kZmSkipped;
        CallStatus(p, false, false);
        AsyncStatus = kAsyncOk;
        p.closeInputHook(p);
        p.logHook(p, kLogFileSkipped);
        zm.state = kZsNextFile;
        return;
      case ZCRC: {
        const uint32_t crc = FileCrc32(p, p.fileName, 0);
        if (AsyncStatus != kAsyncOk) {
          zm.state = kZsError;
          return;
        }
        ZmodemSetTxPosition(zm, static_cast<int32_t>(crc));
        ZmodemSendHexHeader(zm, ZCRC);
        return;
      }
      default:
        return;
    }
  }
  if (TimedOutOrBadCrc()) {
    CountError(p);
    if (p.blockErrors > p.handshakeRetry) {
      Fail(zm, kZmTimeout);
      return;
    }
    p.fileOffset = 0;
    SendFileHeaderAndInfo(zm);
    p.bytesTransferred = 0;
    StartReplyTimer(zm, p.handshakeWait);
  } else {
    zm.stepIdle = true;
  }
}

void StartData(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  zm.bytesSinceAck = 0;
  p.blockErrors = 0;
  ZmodemSetTxPosition(zm, p.fileOffset);
  ZmodemSendBinaryHeader(zm, ZDATA);
  zm.state = kZsReadData;
}

void ReadData(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  if (zm.reducedBlock && ++zm.goodBlocks > 4) {
    zm.reducedBlock = false;
    p.blockLen = kZmBlockSize;
  }
  zm.dataLen = p.blockLen <= kZmBlockSize ? p.blockLen : kZmBlockSize;
  zm.lastBlock = p.readBlockHook(p, zm.dataBuffer, zm.dataLen);
  if (AsyncStatus != kAsyncOk) {
    CancelKeeping(zm);
    return;
  }
  if (zm.receiverBuffer != 0) zm.bytesSinceAck = static_cast<uint16_t>(std::min<uint32_t>(zm.bytesSinceAck + zm.dataLen, 0xFFFF));
  if (zm.lastBlock) zm.terminator = ZCRCE;
  else if (zm.ackAfterReposition) zm.terminator = ZCRCW;
  else if (zm.receiverBuffer != 0 && zm.bytesSinceAck >= zm.receiverBuffer) zm.terminator = ZCRCW;
  else zm.terminator = ZCRCG;
  zm.ackAfterReposition = false;
  ZmodemEscapeBlock(zm);
  zm.replyTimerPending = true;
  p.blockErrors = 0;
  zm.state = kZsSendData;
}

void CancelledByReceiver(ZmodemRec& zm) { Fail(zm, kZmCancelled); }

void SendData(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  if (AsyncStatus == kProtoNoHeaderYet) {
    if (zm.escapedLen + kZmTxReserve >= PortOutFree(p.port)) {
      if (ReplyTimerExpired(zm)) {
        Fail(zm, kZmTxNoRoom + kAsyncReported);
        return;
      }
      AsyncStatus = kProtoNoHeaderYet;
      zm.stepIdle = true;
      zm.idleWaitMs = RoomWaitMs(zm);
      return;
    }
    ZmodemSendDataSubpacket(zm);
    if (zm.lastBlock) {
      p.blockErrors = 0;
      zm.state = kZsSendEof;
    } else if (zm.terminator == ZCRCW) {
      // The receiver that asked for a position answers within moments or
      // has lost the subpacket; then it asks again, once this wait is over.
      StartReplyTimer(zm, zm.repositionUnacked ? RepositionAckWait(zm) : p.transmitTimeout);
      zm.state = kZsWaitAck;
    } else {
      zm.state = kZsReadData;
    }
  } else if (GotHeader()) {
    switch (zm.rxType) {
      case ZCAN:
      case ZABORT:
        CancelledByReceiver(zm);
        break;
      case ZRPOS:
        if (!PositionInFile(zm) || DuplicatePosition(zm)) break;
        ++p.totalErrors;
        Reposition(zm);
        break;
      case ZRINIT:
        if (zm.eofSent) ReceiverHasTheFile(zm);
        break;
      default:
        // An intact header the sender has no use for is let pass: a ZNAK
        // would only draw the receiver's header again.
        break;
    }
  } else if (AsyncStatus == kZmBadCrc) {
    std::memset(zm.txHeader, 0, sizeof zm.txHeader);
    ZmodemSendBinaryHeader(zm, ZNAK);
  } else if (AsyncStatus == kZmTimeout) {
    Fail(zm, kZmTxNoRoom + kAsyncReported);
  }
}

void WaitAck(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  if (GotHeader()) {
    switch (zm.rxType) {
      case ZCAN:
      case ZABORT:
        CancelledByReceiver(zm);
        break;
      case ZACK:
        zm.repositionUnacked = false;
        zm.state = kZsStartData;
        break;
      case ZRPOS:
        if (!PositionInFile(zm) || DuplicatePosition(zm)) break;
        ++p.totalErrors;
        Reposition(zm);
        break;
      case ZRINIT:
        if (zm.eofSent) ReceiverHasTheFile(zm);
        break;
      default:
        break;
    }
  }
  if (zm.state == kZsWaitAck && TimedOutOrBadCrc()) {
    ++p.totalErrors;
    zm.repositionUnacked = false;
    zm.state = kZsStartData;
  } else if (AsyncStatus == kProtoNoHeaderYet) {
    zm.stepIdle = true;
  }
}

void SendEof(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  ZmodemSetTxPosition(zm, p.fileOffset);
  ZmodemSendBinaryHeader(zm, ZEOF);
  zm.eofSent = true;
  StartReplyTimer(zm, p.transmitTimeout);
  NewTimer(p.statusTimer, kZmDrainStatusTicks);
  zm.state = kZsDrainEof;
}

void DrainEof(ZmodemRec& zm) {
  if (PortOutUsed(zm.protocol->port) == 0) {
    zm.headerState = 0;
    StartReplyTimer(zm, zm.finishWait);
    zm.state = kZsWaitEofReply;
  } else if (ReplyTimerExpired(zm)) {
    AsyncStatus = kZmTimeout;
    zm.state = kZsError;
  } else {
    zm.stepIdle = true;
  }
}

void WaitEofReply(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  if (GotHeader()) {
    switch (zm.rxType) {
      case ZCAN:
      case ZABORT:
        CancelledByReceiver(zm);
        return;
      case ZRPOS:
        // The last block after a position request ends in ZCRCE: its
        // acknowledgement is the ZRINIT, and copies of the request may
        // still come before it.
        if (!PositionInFile(zm) || DuplicatePosition(zm)) break;
        Reposition(zm);
        return;
      case ZRINIT:
      case ZSKIP:
        FileCompleted(zm);
        return;
      case ZNAK:
        // The receiver could not read the ZEOF: it goes out again.
        CountError(p);
        zm.state = p.blockErrors > kZmEndErrors ? kZsError : kZsSendEof;
        if (zm.state == kZsError) AsyncStatus = kZmTimeout;
        return;
      default:
        return;
    }
  }
  if (TimedOutOrBadCrc()) {
    zm.repositionUnacked = false;
    CountError(p);
    zm.state = p.blockErrors > kZmEndErrors ? kZsError : kZsSendEof;
  } else {
    zm.stepIdle = true;
  }
}

void SendFinish(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  ZmodemSetTxPosition(zm, p.fileOffset);
  ZmodemSendHexHeader(zm, ZFIN);
  StartReplyTimer(zm, zm.finishWait);
  p.blockErrors = 0;
  zm.headerState = 0;
  zm.state = kZsWaitFinishReply;
}

void WaitFinishReply(ZmodemRec& zm) {
  if (GotHeader()) {
    if (zm.rxType == ZFIN) PortPutString(zm.protocol->port, "OO");
    AsyncStatus = kAsyncOk;
    zm.state = kZsCleanup;
  } else if (TimedOutOrBadCrc()) {
    AsyncStatus = kAsyncOk;
    zm.state = kZsCleanup;
  } else {
    zm.stepIdle = true;
  }
}

void ErrorState(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  const uint16_t code = AsyncStatus;
  if (zm.fileStarted) {
    p.closeInputHook(p);
    p.logHook(p, kLogFileFailed);
  }
  PortFlushOut(p.port);
  AsyncStatus = code;
  zm.state = kZsCleanup;
}

void Cleanup(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  const uint16_t code = AsyncStatus;
  PortFlushIn(p.port);
  AsyncStatus = code;
  ShowLastStatus(p);
  if (p.port != nullptr) p.port->reduceCodes = false;
  if (AsyncStatus == kAsyncOk && !zm.fileStarted) AsyncStatus = kProtoNoFile;
  zm.elapsedRunning = false;
  zm.state = kZsDone;
}

using StateAction = void (*)(ZmodemRec& zm);
constexpr StateAction kActions[] = {
    Initial,   WaitReceiverInit, NextFile, SendFileHeader, WaitFilePosition, StartData,
    ReadData,  SendData,         WaitAck,  SendEof,        DrainEof,         WaitEofReply,
    SendFinish, WaitFinishReply, ErrorState, Cleanup,      [](ZmodemRec&) {},
};
static_assert(sizeof kActions / sizeof kActions[0] == kZsDone + 1);

}  // namespace


void ZmodemPrepareTransmit(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  p.findFirstPending = true;
  if (p.port != nullptr) p.port->reduceCodes = true;
  zm.headerState = 0;
  ResetStatistics(p);
  ShowFirstStatus(p);
  NewTimer(p.statusTimer, p.statusInterval);
  p.forceStatus = false;
  zm.progressUnshown = false;
  zm.replyTimerPending = false;
  zm.clockReuses = 0;
  zm.elapsedRunning = false;
  zm.fileStarted = false;
  zm.savedStatus = 0;
  zm.state = kZsInitial;
  AsyncStatus = kAsyncOk;
}

int ZmodemTransmitStep(ZmodemRec& zm) {
  ProtocolRec& p = *zm.protocol;
  const bool streaming = !zm.stepIdle && (zm.state == kZsReadData || zm.state == kZsSendData);
  zm.stepIdle = false;
  zm.idleWaitMs = kZmIdleWaitMs;
  AsyncStatus = zm.savedStatus;
  if (AsyncStatus != kZmCancelled && zm.state < kZsError && p.port != nullptr &&
      p.port->abortFunc(p.port)) {
    ZmodemCancel(zm);
    Fail(zm, kZmCancelled);
  }
  // One clock read serves every timer the step looks at, and while the
  // subpackets stream, the steps of a few of them.
  if (streaming && zm.clockReuses > 0) {
    --zm.clockReuses;
  } else {
    zm.stepTick = TickCount();
    zm.clockReuses = kZmStreamStepsPerClockRead - 1;
  }
  if (p.forceStatus || (zm.progressUnshown && zm.stepTick != zm.statusTick) ||
      TimerExpiredAt(p.statusTimer, zm.stepTick)) {
    if (zm.elapsedRunning) p.elapsedTicks = ElapsedTicksAt(p.elapsedTimer, zm.stepTick);
    CallStatus(p, false, false);
    NewTimerAt(p.statusTimer, zm.state == kZsDrainEof ? kZmDrainStatusTicks : p.statusInterval, zm.stepTick);
    p.forceStatus = false;
    zm.progressUnshown = false;
    zm.statusTick = zm.stepTick;
  }
  if (IsWaitingState(zm.state)) {
    if (PortCharReady(p.port)) {
      ZmodemReceiveHeader(zm);
      // Characters or headers that never move the transfer on (garbage,
      // endless ZNAK or ZACK) still end at the reply timer.
      if (AsyncStatus == kZmCancelled) zm.state = kZsError;
      else if (ReplyTimerExpired(zm)) AsyncStatus = kZmTimeout;
    } else if (zm.state == kZsSendData) {
      // Streaming: the wait is for room in the port, which SendData tests
      // first; the timer is read only while there is none.
      AsyncStatus = kProtoNoHeaderYet;
    } else {
      AsyncStatus = ReplyTimerExpired(zm) ? kZmTimeout : kProtoNoHeaderYet;
    }
  }
  kActions[zm.state](zm);
  if (AsyncStatus == kProtoHeaderReceived || AsyncStatus == kProtoNoHeaderYet) AsyncStatus = kAsyncOk;
  if (zm.headerState == 6) zm.headerState = 0;
  zm.savedStatus = AsyncStatus;
  switch (zm.state) {
    case kZsDone:
      return 2;
    case kZsWaitReceiverInit:
    case kZsWaitFilePosition:
    case kZsReadData:
    case kZsSendData:
    case kZsWaitAck:
    case kZsDrainEof:
    case kZsWaitEofReply:
    case kZsWaitFinishReply:
      return 1;
    default:
      return 0;
  }
}
