// The ZModem sender on the protocol frame: its record, the frame types and
// escape characters, the header and subpacket routines and the state
// machine. Only the sending direction exists. The line is reached through
// the port layer alone; the door's send-file driver lives in the runtime.
#pragma once
#include <cstdint>

#include "comm/timers.h"
#include "transfer/protocol.h"

struct PortRec;

// Frame types.
constexpr uint8_t ZRQINIT = 0, ZRINIT = 1, ZSINIT = 2, ZACK = 3, ZFILE = 4, ZSKIP = 5, ZNAK = 6,
                  ZABORT = 7, ZFIN = 8, ZRPOS = 9, ZDATA = 10, ZEOF = 11, ZFERR = 12, ZCRC = 13,
                  ZCHALLENGE = 14, ZCOMPL = 15, ZCAN = 16, ZFREECNT = 17, ZCOMMAND = 18;

// Line characters.
constexpr uint8_t ZPAD = '*', ZDLE = 0x18, ZBIN = 'A', ZHEX = 'B', ZBIN32 = 'C';
constexpr uint8_t XON = 0x11, XOFF = 0x13, kCan = 0x18, kBs = 0x08;
// Subpacket ends (the character after ZDLE).
constexpr uint8_t ZCRCE = 0x68, ZCRCG = 0x69, ZCRCQ = 0x6A, ZCRCW = 0x6B;
// ZRINIT capability bits in ZF0.
constexpr uint8_t CANFC32 = 0x20, ESCCTL = 0x40;
// ZFILE options.
constexpr uint8_t ZCRESUM = 3, ZMNEW = 5;

// Status codes of the sender (AsyncStatus).
constexpr uint16_t kZmTxNoRoom = 2921;
constexpr uint16_t kZmTimeout = 2923;
constexpr uint16_t kZmCancelled = 9902;
constexpr uint16_t kZmBadCrc = 9915;
constexpr uint16_t kZmGotCrcE = 9925, kZmGotCrcW = 9926, kZmGotCrcQ = 9927, kZmGotCrcG = 9928;
constexpr uint16_t kZmSkipped = 9930;
constexpr uint16_t kZmNoReceiverInit = 9934;
constexpr uint16_t kZmBufferTooSmall = 19936;

constexpr uint16_t kZmBlockSize = 1024;
constexpr uint16_t kZmEscapeSize = 2048;
// Room after the escaped data for the subpacket's end: ZDLE, terminator, an
// escaped CRC-32 and XON, so that a subpacket goes to the port as one block.
constexpr uint16_t kZmPacketTailRoom = 16;
constexpr uint16_t kZmBlockOverhead = 20;
constexpr uint16_t kZmTxReserve = 30;
constexpr uint16_t kZmMinBlock = 256;
constexpr uint16_t kZmEndErrors = 20;
constexpr uint16_t kZmDrainStatusTicks = 18;
// Ticks to wait for the acknowledgement of the first subpacket after a
// position request before sending on from where the sender stands: at least
// a second, and as long as the line needs to carry what it may still hold
// ahead of that subpacket (at most 20 s). Waiting longer costs the time when
// the subpacket was lost (the receiver asks again once it sees data at a
// position it did not ask for); waiting too little serves the receiver's
// copies of its request again, each sending the line's contents once more.
constexpr uint16_t kZmRepositionAckWait = 18;
constexpr uint16_t kZmRepositionAckWaitMax = 364;
// What a line may hold beyond the port's transmit buffer (the host line's
// own buffer and the kernel's queue).
constexpr uint32_t kZmLineHoldBytes = 64 * 1024;
constexpr uint8_t kZmPacketMarks = 32;
// Longest host wait of one idle pass of the transmit loop: input ends it at
// once, and room for output where the line watches for it.
constexpr uint16_t kZmIdleWaitMs = 55;
// What the line may carry between two looks at the port while the sender
// waits for room in it: all it may hold beyond the port, so that on a slow
// line the bytes wait in the port, where a position request still purges
// them, as long as before.
constexpr uint32_t kZmRoomWaitBytes = kZmLineHoldBytes;
// Steps of streaming (a subpacket read, one sent at once) that one read of
// the clock serves: four subpackets, far less than a tick on any line that
// takes them without waiting.
constexpr uint8_t kZmStreamStepsPerClockRead = 8;

enum ZmodemState : uint8_t {
  kZsInitial, kZsWaitReceiverInit, kZsNextFile, kZsSendFileHeader, kZsWaitFilePosition,
  kZsStartData, kZsReadData, kZsSendData, kZsWaitAck, kZsSendEof, kZsDrainEof, kZsWaitEofReply,
  kZsSendFinish, kZsWaitFinishReply, kZsError, kZsCleanup, kZsDone,
};

struct ZmodemRec {
  ProtocolRec* protocol = nullptr;
  bool useCrc32 = true;
  bool crc32Capable = true;
  uint8_t attention[32] = {};
  uint8_t managementOption = ZMNEW;
  bool resumeOption = false;
  uint16_t finishWait = 364;
  bool escapeControls = false;
  uint8_t state = kZsInitial;
  uint8_t headerState = 0;
  EventTimer replyTimer;
  uint16_t escapedLen = 0;
  bool lastBlock = false;
  uint8_t terminator = ZCRCG;
  bool hexPending = false;
  uint8_t hexValue = 0;
  bool escapePending = false;
  bool charIgnored = false;
  uint8_t hexIndex = 0;
  uint8_t binIndex = 0;
  bool fileStarted = false;
  uint8_t canCount = 0;
  uint16_t savedStatus = 0;
  uint16_t bytesSinceAck = 0;
  bool elapsedRunning = false;
  bool reducedBlock = false;
  uint16_t goodBlocks = 0;
  uint8_t* dataBuffer = nullptr;
  uint16_t dataLen = 0;
  uint8_t* escapeBuffer = nullptr;
  uint8_t rxHeader[4] = {};
  uint8_t rxType = 0;
  uint8_t txHeader[4] = {};
  uint16_t receiverBuffer = 0;
  uint8_t lastSent = 0;
  // Bytes of the header being received (type, data, CRC), and its CRC register.
  uint8_t rxBytes[9] = {};
  // The last step moved nothing: the transmit loop may give the time away.
  bool stepIdle = false;
  // Bytes queued on the port in all, and where the latest subpackets end in
  // that count: a position request lets the subpacket the line is sending
  // finish before the queue is purged.
  uint32_t queuedTotal = 0;
  uint32_t packetEnds[kZmPacketMarks] = {};
  uint8_t packetEndCount = 0;
  // After a position request the first subpacket asks for an acknowledgement,
  // so that what was still in flight has drained before streaming resumes.
  bool ackAfterReposition = false;
  // From a position request until the ZACK of its first subpacket: the
  // receiver's copies of that request sent before it saw the answer are
  // still on the line, and are dropped.
  bool repositionUnacked = false;
  int32_t repositionAt = 0;
  // This file's ZEOF went out: a ZRINIT from now on says the receiver has it.
  bool eofSent = false;
  // Bytes that had left the port when this file started: with the elapsed
  // time, the rate the line takes them at.
  uint32_t lineBytesAtStart = 0;
  // The tick count read at the start of the step, for its timers, and how
  // many more streaming steps may take it as it is.
  int32_t stepTick = 0;
  uint8_t clockReuses = 0;
  // A subpacket read for streaming leaves its reply timer to be started
  // when it is first looked at: with room in the port it never is.
  bool replyTimerPending = false;
  // Subpackets streamed since the status was last shown, and the tick it was
  // shown at: the status follows them once a tick, not after every one.
  bool progressUnshown = false;
  int32_t statusTick = 0;
  // How long the transmit loop may give away after an idle step: a step
  // that waits for room in the port sets it from the line's pace.
  uint16_t idleWaitMs = kZmIdleWaitMs;
};

// Creates the frame record and the sender; nil with AsyncStatus != 0 when
// that fails (8, or 19936 for a port whose transmit ring is too small).
void ZmodemInit(ZmodemRec*& zm, PortRec* port);
void ZmodemDone(ZmodemRec*& zm);
// Sends every file the frame's nextFileHook yields; the outcome is AsyncStatus.
void ZmodemTransmit(ZmodemRec& zm);
void ZmodemPrepareTransmit(ZmodemRec& zm);
// One step: 2 finished, 1 waiting for the line, 0 more to do at once.
int ZmodemTransmitStep(ZmodemRec& zm);
// 8 CAN and 10 BS on the line after purging what is queued; 9902.
void ZmodemCancel(ZmodemRec& zm);

// Line routines (zmodem_frames.cpp).
void ZmodemSendEscaped(ZmodemRec& zm, uint8_t byte);
void ZmodemSendHexHeader(ZmodemRec& zm, uint8_t type);
void ZmodemSendBinaryHeader(ZmodemRec& zm, uint8_t type);
void ZmodemSendAttention(ZmodemRec& zm);
// Escapes dataBuffer[0..dataLen) into escapeBuffer, CRC over the raw bytes.
void ZmodemEscapeBlock(ZmodemRec& zm);
// Queues escapeBuffer, the terminator and the CRC; advances the offsets.
// The status is shown at the next step after a subpacket that asks for an
// answer or ends the file, within a tick after a streamed one.
void ZmodemSendDataSubpacket(ZmodemRec& zm);
// The ZFILE subpacket from fileName, fileSize and fileTime.
void ZmodemBuildFileInfo(ZmodemRec& zm);
// Reads what is waiting into the incremental header reader; AsyncStatus
// 9937 when a header is complete (headerState 6), 9938 when not yet.
void ZmodemReceiveHeader(ZmodemRec& zm);
// receiverBuffer, crc32Capable and escapeControls from a ZRINIT header.
void ZmodemParseReceiverInit(ZmodemRec& zm);

// Waits (bounded) until the subpacket the line is sending has left the
// port, then purges what is still queued.
void ZmodemPurgeWholePackets(ZmodemRec& zm);

// The 32-bit position of rxHeader (least significant byte first).
int32_t ZmodemRxPosition(const ZmodemRec& zm);
void ZmodemSetTxPosition(ZmodemRec& zm, int32_t position);
