// CRC tables and update steps shared by the port layer and the transfer
// code: CRC-16 (polynomial 0x1021, not reflected, augmented update) and the
// reflected CRC-32 of IEEE 802.3. File and frame CRCs are built elsewhere.
#pragma once
#include <array>
#include <cstdint>

// Entry i: the CRC of byte i shifted in from the top.
extern const std::array<uint16_t, 256> crc16Table;
// The reflected CRC-32 table (polynomial 0xEDB88320).
extern const std::array<uint32_t, 256> crc32Table;
// The shared reference through which the transfer code reaches crc32Table.
extern const uint32_t* crc32TableRef;

// Sets crc32TableRef (start-up).
void PublishCrc32Table();

// ((crc shl 8) and 0xFFFF) xor crc16Table[crc shr 8] xor byte. The byte
// enters at the bottom, so a message's CRC is the register after the
// message and two zero bytes.
inline uint16_t UpdateCrc16(uint8_t byte, uint16_t crc) {
  return static_cast<uint16_t>(((crc << 8) & 0xFFFF) ^ crc16Table[crc >> 8] ^ byte);
}

// table[(crc xor byte) and 0xFF] xor (crc shr 8); start at 0xFFFFFFFF and
// complement the result for the standard check value.
inline uint32_t UpdateCrc32(uint8_t byte, uint32_t crc) {
  return crc32Table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}
