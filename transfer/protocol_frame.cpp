// The protocol frame's record, its defaults and hooks, the statistics the
// status display reads and the single path to the status hook. File access
// and time conversions are in protocol_files.cpp.
#include "transfer/protocol.h"

#include "comm/comm_util.h"
#include "comm/port.h"

// Sets up and tears down the record a transfer runs on, and turns its counters into the figures a
// display shows. ProtocolInit fills the hooks with callable defaults and SetStatusHook swaps null
// for the do-nothing one, so CallStatus can call without a test. ShowFirstStatus and
// ShowLastStatus share statusDepth, which also decides what ResetStatistics keeps.
void NoStatus(ProtocolRec&, bool, bool) {}
void NoLog(ProtocolRec&, uint8_t) {}
void NoBackground(ProtocolRec&) {}

void ProtocolInit(ProtocolRec*& p, PortRec* port, uint16_t options) {
  AsyncStatus = kAsyncOk;
  p = CommNew<ProtocolRec>();
  void* buffer = nullptr;
  // The buffer is tried only once the record exists, so on failure the record is all there is to
  // free.
  if (p == nullptr || !TryAllocate(buffer, kProtocolBufferSize)) {
    CommDelete(p);
    PortError(port, kAsyncNoMemory);
    if (AsyncStatus == kAsyncOk) AsyncStatus = kAsyncNoMemory;
    return;
  }
  p->port = port;
  p->workBuffer = static_cast<uint8_t*>(buffer);
  p->statusHook = NoStatus;
  p->nextFileHook = NextFileFromMask;
  p->logHook = NoLog;
  p->backgroundHook = NoBackground;
  p->openInputHook = OpenInputFile;
  p->readBlockHook = ReadProtocolBlock;
  p->closeInputHook = CloseInputFile;
  p->charsPerSecond = port != nullptr ? static_cast<uint16_t>(port->baud / 10) : 0;
  p->options = options;
  p->owner = p;
}

void ProtocolDone(ProtocolRec*& p) {
  if (p == nullptr) return;
  if (p->fileOpen) CloseInputFile(*p);
  void* buffer = p->workBuffer;
  ReleaseBlock(buffer, kProtocolBufferSize);
  CommDelete(p);
}

void SetStatusHook(ProtocolRec& p, ProtocolStatusHook hook) {
  p.statusHook = hook != nullptr ? hook : NoStatus;
}

void SetFileMask(ProtocolRec& p, const PString& mask) { p.fileMask = PStrCutCopy(mask, kProtocolNameMax); }

PString GetFileName(const ProtocolRec& p) {
  std::size_t cut = p.fileName.find_last_of("\\/:");
  PString name = cut == PString::npos ? p.fileName : p.fileName.substr(cut + 1);
  PStrCut(name, kProtocolNameMax);
  return name;
}

int32_t GetFileSize(const ProtocolRec& p) { return p.fileSize; }

int32_t GetBytesRemaining(ProtocolRec& p) {
  int32_t left = p.fileSize - GetBytesTransferred(p);
  return left > 0 ? left : 0;
}

int32_t GetBytesTransferred(ProtocolRec& p) {
  // Bytes count as transferred once queued, so data still waiting in the port is taken off,
  // without its framing: with blockLen 1024, blockOverhead 20 and 2088 queued, two blocks cost 40
  // and 2048 is deducted.
  int32_t queued = PortOutUsed(p.port);
  if (queued < p.blockLen) return p.bytesTransferred;
  int32_t overhead = p.blockLen != 0 ? (queued / p.blockLen) * p.blockOverhead : p.blockOverhead;
  int32_t result = p.bytesTransferred - (queued - overhead);
  return result > 0 ? result : 0;
}

int32_t GetElapsedTicks(const ProtocolRec& p) { return p.elapsedTicks; }
uint16_t GetTotalErrors(const ProtocolRec& p) { return p.totalErrors; }
int32_t GetInitialOffset(const ProtocolRec& p) { return p.initialOffset; }

void ShowFirstStatus(ProtocolRec& p) {
  CallStatus(p, p.statusDepth == 0, false);
  ++p.statusDepth;
}

void ShowLastStatus(ProtocolRec& p) {
  if (p.statusDepth == 0) return;
  // Lowered before the call, where ShowFirstStatus raises it after, so of nested pairs only the
  // outermost reports starting and ending.
  --p.statusDepth;
  CallStatus(p, false, p.statusDepth == 0);
}

void CallStatus(ProtocolRec& p, bool starting, bool ending) {
  const uint16_t saved = AsyncStatus;
  // The header reader's two progress codes are no errors, so the hook sees ok; the saved code is
  // put back whatever the hook does.
  if (saved == kProtoHeaderReceived || saved == kProtoNoHeaderYet) AsyncStatus = kAsyncOk;
  p.statusHook(p, starting, ending);
  AsyncStatus = saved;
}

void ResetStatistics(ProtocolRec& p) {
  // Inside a shown transfer the size figures stay, and only the progress counters restart.
  if (p.statusDepth == 0) {
    p.fileSize = 0;
    p.bytesRemaining = 0;
  }
  p.bytesTransferred = 0;
  p.elapsedTicks = 0;
  p.blockErrors = 0;
  p.totalErrors = 0;
}
