// The host BBS's fixed-layout records as byte-exact images of their files:
// the drop file record, the board configuration, a conference record and the
// call counters. Fields are read and written at their offsets, little-endian;
// every byte not named is kept as read. Reading the files is DoorStartup's
// (door_startup.h), writing them back the exit handler's.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/core/pstring.h"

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
// and writes past the end are ignored. The array forms pass the image on as
// pointer and size, so that every record size shares one body.
inline uint16_t RecU16At(const uint8_t* b, std::size_t n, std::size_t off) {
  return off + 2 <= n ? static_cast<uint16_t>(b[off] | (b[off + 1] << 8)) : 0;
}
inline void RecSetU16At(uint8_t* b, std::size_t n, std::size_t off, uint16_t v) {
  if (off + 2 > n) return;
  b[off] = static_cast<uint8_t>(v);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t RecU32At(const uint8_t* b, std::size_t n, std::size_t off) {
  return off + 4 <= n ? static_cast<uint32_t>(b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) |
                                              (static_cast<uint32_t>(b[off + 3]) << 24))
                      : 0;
}
inline void RecSetU32At(uint8_t* b, std::size_t n, std::size_t off, uint32_t v) {
  if (off + 4 > n) return;
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

template <std::size_t N>
inline uint16_t RecU16(const std::array<uint8_t, N>& b, std::size_t off) {
  return RecU16At(b.data(), N, off);
}
template <std::size_t N>
inline void RecSetU16(std::array<uint8_t, N>& b, std::size_t off, uint16_t v) {
  RecSetU16At(b.data(), N, off, v);
}
template <std::size_t N>
inline uint32_t RecU32(const std::array<uint8_t, N>& b, std::size_t off) {
  return RecU32At(b.data(), N, off);
}
template <std::size_t N>
inline void RecSetU32(std::array<uint8_t, N>& b, std::size_t off, uint32_t v) {
  RecSetU32At(b.data(), N, off, v);
}
template <std::size_t N>
inline uint8_t RecU8(const std::array<uint8_t, N>& b, std::size_t off) {
  return off < N ? b.data()[off] : 0;
}
template <std::size_t N>
inline void RecSetU8(std::array<uint8_t, N>& b, std::size_t off, uint8_t v) {
  if (off < N) b.data()[off] = v;
}
// Two's complement fields.
template <std::size_t N>
inline int16_t RecI16(const std::array<uint8_t, N>& b, std::size_t off) {
  return static_cast<int16_t>(RecU16(b, off));
}
template <std::size_t N>
inline void RecSetI16(std::array<uint8_t, N>& b, std::size_t off, int16_t v) {
  RecSetU16(b, off, static_cast<uint16_t>(v));
}
template <std::size_t N>
inline int32_t RecI32(const std::array<uint8_t, N>& b, std::size_t off) {
  return static_cast<int32_t>(RecU32(b, off));
}
template <std::size_t N>
inline void RecSetI32(std::array<uint8_t, N>& b, std::size_t off, int32_t v) {
  RecSetU32(b, off, static_cast<uint32_t>(v));
}

// A PString field: its offset and its room (the length byte and the bytes up
// to the next field). It holds at most room - 1 characters, never more than
// 255; a length byte above that is read as the capacity, so a damaged record
// never makes a read run past the field.
struct PStrField {
  std::size_t offset;
  std::size_t room;
  constexpr std::size_t Capacity() const {
    return room == 0 ? 0 : (room - 1 < kPStringMax ? room - 1 : kPStringMax);
  }
};

// The text of a PString field of a record image of `size` bytes.
PString RecPStringAt(const uint8_t* data, std::size_t size, PStrField field);
// Stores a text (cut to the capacity): the length byte and the characters;
// the bytes of the room after the text keep their values.
void RecSetPStringAt(uint8_t* data, std::size_t size, PStrField field, std::string_view text);

template <std::size_t N>
inline PString RecPString(const std::array<uint8_t, N>& b, PStrField field) {
  return RecPStringAt(b.data(), N, field);
}
template <std::size_t N>
inline void RecSetPString(std::array<uint8_t, N>& b, PStrField field, std::string_view text) {
  RecSetPStringAt(b.data(), N, field, text);
}

// ---------------------------------------------------------------------------
// DoorInfo (drop file HCYDOOR.DA<node>).
constexpr PStrField kDiUserName{0, 31};
constexpr PStrField kDiLocation{31, 47};
constexpr PStrField kDiPhoneNumber{78, 16};
constexpr PStrField kDiLastCallTime{94, 9};
constexpr PStrField kDiLastCallDate{103, 9};
constexpr PStrField kDiFirstCallDate{112, 9};
constexpr PStrField kDiBirthDate{121, 1018};
constexpr std::size_t kDiMessagesPosted = 1139;    // U16
constexpr std::size_t kDiMessagesReceived = 1141;  // U16
constexpr std::size_t kDiSecurityLevel = 1143;     // U16
constexpr std::size_t kDiLastConference = 1145;    // U16
constexpr std::size_t kDiCallCount = 1147;         // U16
constexpr std::size_t kDiUploadCount = 1149;       // U16
constexpr std::size_t kDiDownloadCount = 1151;     // U16
constexpr std::size_t kDiRatio = 1153;             // U16
constexpr std::size_t kDiRatioType = 1155;         // U16: 0..3
constexpr std::size_t kDiPageLength = 1157;        // U16
constexpr std::size_t kDiComputerType = 1159;      // U16, index into computerTypeNames
constexpr std::size_t kDiTimePerDay = 1161;        // U16
constexpr std::size_t kDiDownloadBytesToday = 1165;  // I32
constexpr std::size_t kDiUploadBytes = 1173;       // I32
constexpr std::size_t kDiDownloadBytes = 1177;     // I32
constexpr std::size_t kDiKillFlag = 1184;          // U8
constexpr std::size_t kDiVipFlag = 1193;           // U8
constexpr PStrField kDiComment{1205, 46};
constexpr std::size_t kDiUploadBytesWeek = 1251;   // I32
constexpr std::size_t kDiDownloadBytesWeek = 1255; // I32
constexpr std::size_t kDiTopUploadCps = 1260;      // U16
constexpr std::size_t kDiTopDownloadCps = 1262;    // U16
constexpr std::size_t kDiByteCredits = 1264;       // I32
constexpr std::size_t kDiFileCredits = 1268;       // I16
constexpr std::size_t kDiUploadBytesMonth = 1272;  // I32
constexpr std::size_t kDiDownloadBytesMonth = 1276;  // I32
constexpr std::size_t kDiChatFlag = 1285;          // U8
constexpr std::size_t kDiComPortNumber = 1306;     // U8: 1..8
constexpr std::size_t kDiBaudRate = 1307;          // I32
constexpr std::size_t kDiLockedRate = 1311;        // I32
constexpr std::size_t kDiCurrentConference = 1315; // U8
constexpr std::size_t kDiNode = 1316;              // U8
constexpr std::size_t kDiMinutesLeft = 1317;       // I16
constexpr std::size_t kDiAnsiFlag = 1319;          // U8
constexpr std::size_t kDiLocalFlag = 1383;         // U8
constexpr std::size_t kDiCommDriver = 1384;        // U8: 3 = FOSSIL
constexpr uint8_t kCommDriverFossil = 3;

// BoardConfig (board configuration HALCYON.CF<node>).
constexpr PStrField kBcBoardName{501, 31};
constexpr PStrField kBcSysopName{532, 700};
// computerTypeNames: 566 bytes of 16-byte slots from 1232. Only whole slots
// count: 35 of them (the last 6 bytes of the span are no slot).
constexpr std::size_t kBcComputerTypeNames = 1232;
constexpr std::size_t kBcComputerTypeSlotSize = 16;
constexpr std::size_t kBcComputerTypeSlots = 566 / kBcComputerTypeSlotSize;
constexpr PStrField kBcDisplayFileDir{1798, 122};
constexpr PStrField kBcColourString1{1920, 11};  // pipe code 51, @X91
constexpr PStrField kBcColourString2{1931, 11};
constexpr PStrField kBcColourString3{1942, 11};
constexpr PStrField kBcColourString4{1953, 11};
constexpr PStrField kBcSysopChatColour{3662, 11};
constexpr PStrField kBcUserChatColour{3673, 11};
constexpr std::size_t kBcUartIrq = 5053;   // U8, 0: standard
constexpr std::size_t kBcUartBase = 5054;  // U16, 0: standard
constexpr PStrField kBcBbsLocation{5271, 9940};

// Colour string n (1..4) of the board configuration.
constexpr PStrField BcColourString(int n) {
  return PStrField{kBcColourString1.offset + static_cast<std::size_t>(n - 1) * 11, 11};
}
// The name in slot `index` of computerTypeNames; empty beyond the table.
PString ComputerTypeName(const BoardConfig& config, unsigned index);

// ConferenceRec (CONFER.CFG, one per conference).
constexpr PStrField kCrConfName{0, 17};
constexpr PStrField kCrConfDir{17, 674};
constexpr std::size_t kCrHasMsgBase = 691;  // U8

// BbsStats (BBS.DAT, first record only).
constexpr std::size_t kBsTotalCalls = 0;   // I32
constexpr std::size_t kBsCallsToday = 17;  // U16

// ---------------------------------------------------------------------------
// The named fields of each record as data, for tools that show and edit the
// files as text and for tests that check every field.
enum class HostFieldType : uint8_t { kPString, kU8, kU16, kI16, kI32 };

struct HostField {
  const char* name;
  std::size_t offset;
  std::size_t size;  // the room of a PString; 1, 2 or 4 for numbers
  HostFieldType type;
};

struct HostRecordKind {
  const char* name;        // "dropfile", "boardconfig", "conference", "bbsstats"
  const char* fileHint;    // the usual file name, for messages
  std::size_t recordSize;
  const HostField* fields;
  std::size_t fieldCount;
};

// The four kinds, in the order above.
const HostRecordKind* HostRecordKinds(std::size_t& count);
const HostRecordKind* HostRecordKindByName(std::string_view name);
// The kind a file name suggests (HCYDOOR.DA*, HALCYON.CF*, CONFER.CFG,
// BBS.DAT, case-insensitive, any directory); null when none.
const HostRecordKind* HostRecordKindForFile(std::string_view path);
const HostField* HostFieldByName(const HostRecordKind& kind, std::string_view name);

// A field's value as text: a PString's characters as stored, a number in
// decimal (signed for I16/I32).
PString HostFieldText(const uint8_t* data, std::size_t size, const HostField& field);
// Sets a field from text. False with a message for a number that does not
// parse or does not fit the field; a text is cut to the field's capacity.
bool HostFieldSet(uint8_t* data, std::size_t size, const HostField& field, std::string_view text,
                  std::string& message);
