// The two CRC tables, computed at compile time, and their publication.
// Only table data lives here; the update steps are inline in crc.h.
#include "comm/crc.h"

#include <array>

namespace {

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
    t[i] = static_cast<uint16_t>(crc);
  }
  return t;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? ((crc >> 1) ^ 0xEDB88320u) : (crc >> 1);
    t[i] = crc;
  }
  return t;
}

}  // namespace

const std::array<uint16_t, 256> crc16Table = MakeCrc16Table();
const std::array<uint32_t, 256> crc32Table = MakeCrc32Table();

// Set statically as well, so a reader before start-up still finds the table.
const uint32_t* crc32TableRef = crc32Table.data();

void PublishCrc32Table() { crc32TableRef = crc32Table.data(); }
