// Fuzz target for the ZModem sender facing a hostile receiver: the input is
// what the receiver sends, cut into pieces that arrive at successive steps
// of a whole transfer of a small file on the virtual clock; the header
// reader also takes the input alone. Nothing may crash, read out of bounds,
// leave the file open or run past the timeouts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "comm/comm_init.h"
#include "comm/comm_util.h"
#include "comm/port.h"
#include "comm/timers.h"
#include "platform/core/clock.h"
#include "platform/core/machine.h"
#include "platform/dos/dos_files.h"
#include "transfer/zmodem.h"

namespace {

constexpr uint16_t kRing = 8192;
// Virtual ticks a run may take at most: the longest chain of timeouts
// (eleven 60-second waits for each phase) with room to spare.
constexpr uint32_t kTickBound = 4 * 11 * 1100;

struct Feed {
  const uint8_t* data = nullptr;
  std::size_t size = 0, at = 0, piece = 1;
};
Feed feed;
PortRec* port = nullptr;

// A port with ring buffers and nothing behind them: what is queued leaves
// at once, what the receiver sends arrives piece by piece.
void Take(PortRec* p) {
  if (feed.at >= feed.size) return;
  std::size_t n = std::min(feed.piece, feed.size - feed.at);
  for (std::size_t i = 0; i < n && p->inCount < p->inSize; ++i) {
    *p->inHead++ = feed.data[feed.at + i];
    if (p->inHead == p->inEnd) p->inHead = p->inBuf;
    ++p->inCount;
  }
  feed.at += n;
}
void GetChar(PortRec* p, uint8_t& ch) {
  AsyncStatus = kAsyncOk;
  if (p->inCount == 0) {
    ch = kNoCharacter;
    AsyncStatus = kAsyncNoChar;
    return;
  }
  ch = *p->inTail++;
  if (p->inTail == p->inEnd) p->inTail = p->inBuf;
  --p->inCount;
}
bool CharReady(PortRec* p) { return p->inCount > 0; }
void PutChar(PortRec*, uint8_t) { AsyncStatus = kAsyncOk; }
void Drain(PortRec* p) {
  p->outTail = p->outHead;
  p->outCount = 0;
}
void StartTransmit(PortRec* p) { Drain(p); }
void BufferStatus(PortRec* p, uint16_t& inFree, uint16_t& outFree, uint16_t& inUsed, uint16_t& outUsed) {
  inFree = static_cast<uint16_t>(p->inSize - p->inCount);
  outFree = static_cast<uint16_t>(p->outSize - p->outCount);
  inUsed = p->inCount;
  outUsed = p->outCount;
}
void Flush(PortRec* p, bool in, bool out) {
  if (in) {
    p->inTail = p->inHead;
    p->inCount = 0;
  }
  if (out) Drain(p);
}
uint8_t Carrier(PortRec*) { return kModemStatusCarrier; }

void Background(ProtocolRec&) { Take(port); }

std::string FilePath() {
  static std::string path;
  if (path.empty()) {
    char pattern[] = "/tmp/tessra-zmfuzz-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    path = std::string(pattern) + "/F.BIN";
    std::string bytes(3000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 7));
    std::ofstream(path, std::ios::binary) << bytes;
    std::atexit([] {
      std::string dir = path.substr(0, path.rfind('/'));
      std::remove(path.c_str());
      ::rmdir(dir.c_str());
    });
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    started = true;
    MachineReset();
    CommInit();
  }
  // Every run starts early in the day, so no run passes midnight.
  ClockUseVirtual(2026, 3, 1, 1000);
  TimersReset();
  const std::string path = FilePath();
  PortDriverTableRec t = kPortDriverStubs;
  t.portGetChar = GetChar;
  t.portCharReady = CharReady;
  t.portPutChar = PutChar;
  t.portStartTransmit = StartTransmit;
  t.portBufferStatus = BufferStatus;
  t.portFlushBuffers = Flush;
  t.portModemStatus = Carrier;
  t.portError = PortErrorCommon;
  PortDriverTable = t;

  PortRec rec;
  static uint8_t inBuf[kRing], outBuf[kRing];
  rec.inBuf = rec.inHead = rec.inTail = inBuf;
  rec.inEnd = inBuf + kRing;
  rec.outBuf = rec.outHead = rec.outTail = outBuf;
  rec.outEnd = outBuf + kRing;
  rec.inSize = rec.outSize = kRing;
  rec.buffersAccessible = true;
  rec.options = kPortDefaultUartOptions;
  port = &rec;

  // The header reader on the input alone, in one go.
  ZmodemRec* zm = nullptr;
  ZmodemInit(zm, port);
  if (zm == nullptr) std::abort();
  feed = Feed{data, size, 0, size};
  Take(port);
  for (int i = 0; i < 64 && port->inCount > 0; ++i) {
    ZmodemReceiveHeader(*zm);
    if (zm->headerState == 6) zm->headerState = 0;
  }
  ZmodemDone(zm);

  // A whole transfer with the input as the receiver's side.
  Flush(port, true, true);
  ZmodemInit(zm, port);
  feed = Feed{data, size, 0, size > 0 ? static_cast<std::size_t>(1 + data[0] % 97) : 1};
  zm->protocol->backgroundHook = Background;
  SetFileMask(*zm->protocol, path);
  const uint32_t start = ClockTicks();
  ZmodemTransmit(*zm);
  const uint32_t ticks = ClockTicks() - start;
  if (ticks > kTickBound) std::abort();
  if (DosOpenHandleCount() != 0) std::abort();
  ZmodemDone(zm);
  port = nullptr;
  return 0;
}
