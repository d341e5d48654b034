// Fuzz target for the telnet line's receive path: arbitrary bytes from the
// caller, delivered in pieces whose sizes the input chooses, plus writes of
// the same bytes. Nothing may crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/host/line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HostLine raw{};
  MemoryLine* inner = LineOpenMemory(raw);
  inner->outputLimit = 1 << 16;
  HostLine line{};
  std::string message;
  if (!LineOpenTelnet(raw, line, message)) return 0;
  // The first byte picks the piece size, so splits of IAC sequences across
  // reads are explored too.
  std::size_t piece = size > 0 ? 1 + data[0] % 64 : 1;
  uint8_t buffer[97];
  for (std::size_t off = 0; off < size; off += piece) {
    std::size_t n = size - off < piece ? size - off : piece;
    inner->input.insert(inner->input.end(), data + off, data + off + n);
    while (line.read(line.context, buffer, sizeof(buffer)) > 0) {
    }
    line.write(line.context, data + off, n);
    if (inner->output.size() > (1u << 15)) inner->output.clear();
  }
  line.sendBreak(line.context);
  line.setModem(line.context, false, false);
  LineClose(line);
  return 0;
}
