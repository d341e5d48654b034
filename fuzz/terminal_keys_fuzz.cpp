// Fuzz target for the terminal key decoder: arbitrary bytes typed on the
// sysop's terminal, decoded once whole and once in chunks whose sizes the
// input chooses. Both must give the same keys with the same shift flags,
// on both terminal profiles; a pending sequence never outgrows its buffer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/host/terminal_keys.h"

namespace {

struct Key {
  uint16_t word;
  uint8_t flags;
  bool operator==(const Key&) const = default;
};

void Collect(void* context, uint16_t word, uint8_t flags) {
  static_cast<std::vector<Key>*>(context)->push_back(Key{word, flags});
}

void Fail(const char* what) {
  std::fprintf(stderr, "terminal keys fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  const KeyProfile profile = (data[0] & 1) != 0 ? KeyProfile::kRxvt : KeyProfile::kStandard;
  const uint8_t* text = data + 1;
  const size_t length = size - 1;

  std::vector<Key> whole, chunked;
  KeyDecoder a, b;
  KeyDecoderInit(a, Collect, &whole, profile);
  KeyDecoderInit(b, Collect, &chunked, profile);

  // All at one moment: no ESC times out, so chunking alone must not matter.
  KeyDecoderFeed(a, text, length, 1000);
  // Chunk sizes cycle through the bits of the first byte.
  size_t off = 0;
  unsigned seed = data[0];
  while (off < length) {
    size_t n = 1 + (seed % 7);
    seed = seed * 1103515245u + 12345u;
    if (n > length - off) n = length - off;
    KeyDecoderFeed(b, text + off, n, 1000);
    if (b.count > kMaxSequenceBytes) Fail("pending sequence outgrew its buffer");
    off += n;
  }
  if (a.count > kMaxSequenceBytes) Fail("pending sequence outgrew its buffer");
  if (KeyDecoderWaiting(a) != KeyDecoderWaiting(b)) Fail("whole and chunked differ in what waits");
  KeyDecoderFlush(a);
  KeyDecoderFlush(b);
  if (whole != chunked) Fail("whole and chunked input decode differently");

  // A lone ESC's time-out completes it; a later tick changes nothing more.
  KeyDecoderFeed(a, text, length, 2000);
  KeyDecoderTick(a, 2000 + kEscapeWaitMs);
  KeyDecoderTick(a, 4000);
  if (KeyDecoderWaiting(a)) Fail("a sequence still waits after its time-out");
  return 0;
}
