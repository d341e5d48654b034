// The in-memory test line: input pushed by a test, output captured for it,
// modem status set by it. No descriptors, no time of its own.
#include <algorithm>

#include "platform/host/line.h"

namespace {

// After a hang-up the whole size is reported as taken although nothing is stored, so a sender
// never stalls on a dead line.
std::size_t MemWrite(void* c, const uint8_t* data, std::size_t size) {
  MemoryLine& m = *static_cast<MemoryLine*>(c);
  if (m.hungUp) return size;
  // The comparison keeps the unsigned subtraction from wrapping if the output already exceeds the
  // limit. With a limit of 10 and 8 bytes held, a write of 5 takes 2 and returns 2.
  std::size_t room = m.output.size() < m.outputLimit ? m.outputLimit - m.output.size() : 0;
  std::size_t take = std::min(size, room);
  m.output.insert(m.output.end(), data, data + take);
  return take;
}

std::size_t MemRead(void* c, uint8_t* buffer, std::size_t size) {
  MemoryLine& m = *static_cast<MemoryLine*>(c);
  // Input still queued at the hang-up stays in the queue but is no longer delivered.
  if (m.hungUp) return 0;
  std::size_t take = std::min(size, m.input.size());
  std::copy_n(m.input.begin(), take, buffer);
  m.input.erase(m.input.begin(), m.input.begin() + static_cast<std::ptrdiff_t>(take));
  return take;
}

void MemSetModem(void* c, bool dtr, bool rts) {
  MemoryLine& m = *static_cast<MemoryLine*>(c);
  // Only a fall of DTR hangs up, so this must run before the old value is overwritten below.
  if (m.dtr && !dtr && m.hangUpOnDtrDrop) {
    m.hungUp = true;
    m.status &= static_cast<uint8_t>(~kLineDcd);
  }
  m.dtr = dtr;
  m.rts = rts;
}

uint8_t MemModemStatus(void* c) { return static_cast<MemoryLine*>(c)->status; }
void MemSendBreak(void* c) { ++static_cast<MemoryLine*>(c)->breakCount; }
void MemPump(void*) {}
void MemCollectPollFds(void*, std::vector<pollfd>&) {}

void MemSetFormat(void* c, uint32_t baud, uint8_t lineControl) {
  MemoryLine& m = *static_cast<MemoryLine*>(c);
  ++m.setFormatCount;
  m.baud = baud;
  m.lineControl = lineControl;
}

void MemClose(void* c) { delete static_cast<MemoryLine*>(c); }

}  // namespace

// The returned pointer is also the line's context: closing the line deletes the object, and the
// pointer must not be used afterwards.
MemoryLine* LineOpenMemory(HostLine& line) {
  MemoryLine* m = new MemoryLine;
  line = HostLine{MemWrite, MemRead,           MemSetModem,  MemModemStatus, MemSendBreak,
                  MemPump,  MemCollectPollFds, MemSetFormat, MemClose,       m};
  return m;
}
