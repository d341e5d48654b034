// The host BBS's fixed-layout records as byte-exact images of their files:
// the drop file record, the board configuration, a conference record and the
// call counters. Fields are read and written at their offsets, little-endian;
// every byte not named is kept as read.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

constexpr std::size_t kDoorInfoSize = 1704;
constexpr std::size_t kBoardConfigSize = 15211;
constexpr std::size_t kConferenceRecSize = 718;
constexpr std::size_t kBbsStatsSize = 131;

struct DoorInfo {
  std::array<uint8_t, kDoorInfoSize> bytes{};
};
struct BoardConfig {
  std::array<uint8_t, kBoardConfigSize> bytes{};
};
struct ConferenceRec {
  std::array<uint8_t, kConferenceRecSize> bytes{};
};
struct BbsStats {
  std::array<uint8_t, kBbsStatsSize> bytes{};
};

// Little-endian field access on a record image; offsets past the end read 0
// and writes past the end are ignored.
template <std::size_t N>
inline uint16_t RecU16(const std::array<uint8_t, N>& b, std::size_t off) {
  return off + 2 <= N ? static_cast<uint16_t>(b[off] | (b[off + 1] << 8)) : 0;
}
template <std::size_t N>
inline void RecSetU16(std::array<uint8_t, N>& b, std::size_t off, uint16_t v) {
  if (off + 2 > N) return;
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}
template <std::size_t N>
inline uint32_t RecU32(const std::array<uint8_t, N>& b, std::size_t off) {
  return off + 4 <= N ? static_cast<uint32_t>(b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) |
                                              (static_cast<uint32_t>(b[off + 3]) << 24))
                      : 0;
}
template <std::size_t N>
inline void RecSetU32(std::array<uint8_t, N>& b, std::size_t off, uint32_t v) {
  if (off + 4 > N) return;
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

// DoorInfo fields used by the output side (the full set of field offsets and
// the PString accessors live with the record readers).
constexpr std::size_t kDiPageLength = 1157;
constexpr std::size_t kDiMinutesLeft = 1317;
constexpr std::size_t kDiAnsiFlag = 1319;
constexpr std::size_t kDiLocalFlag = 1383;
