// Fuzz target for the caller-side UTF-8 decoder of the utf8 line: arbitrary
// bytes decoded one at a time, where every ASCII byte must come out as itself
// and in order whatever surrounds it, then through the line itself in pieces
// the input chooses (with writes of the same bytes). Nothing may crash, hang
// or grow without bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/line.h"
#include "platform/host/utf8_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Utf8Decoder decoder;
  std::vector<uint8_t> ascii, decodedAscii;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] < 0x80) ascii.push_back(data[i]);
    int ch = Utf8DecodeByte(decoder, data[i]);
    if (ch < -1 || ch > 0xFF) abort();
    if (ch >= 0 && ch < 0x80) decodedAscii.push_back(static_cast<uint8_t>(ch));
    if (ch >= 0x80 && data[i] < 0x80) abort();  // an ASCII byte never completes a character
  }
  if (ascii != decodedAscii) abort();

  HostLine raw{};
  MemoryLine* inner = LineOpenMemory(raw);
  inner->outputLimit = 1 << 16;
  HostLine line{};
  std::string message;
  if (!LineOpenUtf8(raw, Utf8LineSetup{}, line, message)) return 0;
  std::size_t piece = size > 0 ? 1 + data[0] % 64 : 1;
  uint8_t buffer[97];
  std::size_t in = 0, out = 0;
  for (std::size_t off = 0; off < size; off += piece) {
    std::size_t n = size - off < piece ? size - off : piece;
    inner->input.insert(inner->input.end(), data + off, data + off + n);
    in += n;
    std::size_t got;
    while ((got = line.read(line.context, buffer, sizeof(buffer))) > 0) out += got;
    line.write(line.context, data + off, n);
    if (inner->output.size() > (1u << 15)) inner->output.clear();
  }
  if (out > in) abort();
  line.setModem(line.context, false, false);
  LineClose(line);
  return 0;
}
