// Field access on the host BBS's record images and the tables of their named
// fields. No file access here: the records are plain byte arrays.
#include "runtime/host_records.h"

#include <cctype>
#include <charconv>
#include <string>
#include <vector>

// Reads a length byte followed by the characters. The length comes from a file and may be too
// large, so it is cut to the field's capacity and then to the bytes left in the image: with size
// 10, offset 6 and a length byte of 20, at most 10 - 6 - 1 = 3 characters are taken. The offset
// test must come first, because otherwise that unsigned subtraction could wrap round.
PString RecPStringAt(const uint8_t* data, std::size_t size, PStrField field) {
  if (field.offset >= size) return PString();
  std::size_t len = data[field.offset];
  if (len > field.Capacity()) len = field.Capacity();
  if (len > size - field.offset - 1) len = size - field.offset - 1;
  return PString(reinterpret_cast<const char*>(data + field.offset + 1), len);
}

// Text that is too long is cut without notice, by the same two limits as in RecPStringAt. Only the
// length byte and the new characters are written; what an older, longer text left behind stays in
// the image, and readers skip it because they stop at the length.
void RecSetPStringAt(uint8_t* data, std::size_t size, PStrField field, std::string_view text) {
  if (field.offset >= size) return;
  std::size_t len = text.size();
  if (len > field.Capacity()) len = field.Capacity();
  if (len > size - field.offset - 1) len = size - field.offset - 1;
  data[field.offset] = static_cast<uint8_t>(len);
  for (std::size_t i = 0; i < len; ++i) data[field.offset + 1 + i] = static_cast<uint8_t>(text[i]);
}

// Slots lie back to back, so slot i starts i slot sizes after the first. BoardConfigFields works
// out its offsets the same way, and the two must stay in step.
PString ComputerTypeName(const BoardConfig& config, unsigned index) {
  if (index >= kBcComputerTypeSlots) return PString();
  return RecPString(config.bytes, PStrField{kBcComputerTypeNames + index * kBcComputerTypeSlotSize,
                                            kBcComputerTypeSlotSize});
}

namespace {

using T = HostFieldType;

// The third column has two meanings. For a string it is the room of the field, from which
// HostFieldText and HostFieldSet rebuild a PStrField; for a number it is the width in bytes, which
// must suit the type, since WriteLe writes exactly that many bytes.
constexpr HostField kDoorInfoFields[] = {
    {"userName", kDiUserName.offset, kDiUserName.room, T::kPString},
    {"location", kDiLocation.offset, kDiLocation.room, T::kPString},
    {"phoneNumber", kDiPhoneNumber.offset, kDiPhoneNumber.room, T::kPString},
    {"lastCallTime", kDiLastCallTime.offset, kDiLastCallTime.room, T::kPString},
    {"lastCallDate", kDiLastCallDate.offset, kDiLastCallDate.room, T::kPString},
    {"firstCallDate", kDiFirstCallDate.offset, kDiFirstCallDate.room, T::kPString},
    {"birthDate", kDiBirthDate.offset, kDiBirthDate.room, T::kPString},
    {"messagesPosted", kDiMessagesPosted, 2, T::kU16},
    {"messagesReceived", kDiMessagesReceived, 2, T::kU16},
    {"securityLevel", kDiSecurityLevel, 2, T::kU16},
    {"lastConference", kDiLastConference, 2, T::kU16},
    {"callCount", kDiCallCount, 2, T::kU16},
    {"uploadCount", kDiUploadCount, 2, T::kU16},
    {"downloadCount", kDiDownloadCount, 2, T::kU16},
    {"ratio", kDiRatio, 2, T::kU16},
    {"ratioType", kDiRatioType, 2, T::kU16},
    {"pageLength", kDiPageLength, 2, T::kU16},
    {"computerType", kDiComputerType, 2, T::kU16},
    {"timePerDay", kDiTimePerDay, 2, T::kU16},
    {"downloadBytesToday", kDiDownloadBytesToday, 4, T::kI32},
    {"uploadBytes", kDiUploadBytes, 4, T::kI32},
    {"downloadBytes", kDiDownloadBytes, 4, T::kI32},
    {"killFlag", kDiKillFlag, 1, T::kU8},
    {"vipFlag", kDiVipFlag, 1, T::kU8},
    {"comment", kDiComment.offset, kDiComment.room, T::kPString},
    {"uploadBytesWeek", kDiUploadBytesWeek, 4, T::kI32},
    {"downloadBytesWeek", kDiDownloadBytesWeek, 4, T::kI32},
    {"topUploadCps", kDiTopUploadCps, 2, T::kU16},
    {"topDownloadCps", kDiTopDownloadCps, 2, T::kU16},
    {"byteCredits", kDiByteCredits, 4, T::kI32},
    {"fileCredits", kDiFileCredits, 2, T::kI16},
    {"uploadBytesMonth", kDiUploadBytesMonth, 4, T::kI32},
    {"downloadBytesMonth", kDiDownloadBytesMonth, 4, T::kI32},
    {"chatFlag", kDiChatFlag, 1, T::kU8},
    {"comPortNumber", kDiComPortNumber, 1, T::kU8},
    {"baudRate", kDiBaudRate, 4, T::kI32},
    {"lockedRate", kDiLockedRate, 4, T::kI32},
    {"currentConference", kDiCurrentConference, 1, T::kU8},
    {"node", kDiNode, 1, T::kU8},
    {"minutesLeft", kDiMinutesLeft, 2, T::kI16},
    {"ansiFlag", kDiAnsiFlag, 1, T::kU8},
    {"localFlag", kDiLocalFlag, 1, T::kU8},
    {"commDriver", kDiCommDriver, 1, T::kU8},
};

// The board configuration's fixed fields; the computer type slots are added
// as computerTypeName0..34 when the table is first asked for.
constexpr HostField kBoardConfigFixedFields[] = {
    {"boardName", kBcBoardName.offset, kBcBoardName.room, T::kPString},
    {"sysopName", kBcSysopName.offset, kBcSysopName.room, T::kPString},
    {"displayFileDir", kBcDisplayFileDir.offset, kBcDisplayFileDir.room, T::kPString},
    {"colourString1", kBcColourString1.offset, kBcColourString1.room, T::kPString},
    {"colourString2", kBcColourString2.offset, kBcColourString2.room, T::kPString},
    {"colourString3", kBcColourString3.offset, kBcColourString3.room, T::kPString},
    {"colourString4", kBcColourString4.offset, kBcColourString4.room, T::kPString},
    {"sysopChatColour", kBcSysopChatColour.offset, kBcSysopChatColour.room, T::kPString},
    {"userChatColour", kBcUserChatColour.offset, kBcUserChatColour.room, T::kPString},
    {"uartIrq", kBcUartIrq, 1, T::kU8},
    {"uartBase", kBcUartBase, 2, T::kU16},
    {"bbsLocation", kBcBbsLocation.offset, kBcBbsLocation.room, T::kPString},
};

// LookupConference reads confDir and hasMsgBase through the same offset constants, so this table
// and the running door see the same layout.
constexpr HostField kConferenceFields[] = {
    {"confName", kCrConfName.offset, kCrConfName.room, T::kPString},
    {"confDir", kCrConfDir.offset, kCrConfDir.room, T::kPString},
    {"hasMsgBase", kCrHasMsgBase, 1, T::kU8},
};

// The total is a signed 32-bit field and today's count an unsigned 16-bit one, which decides the
// range HostFieldSet accepts for each.
constexpr HostField kBbsStatsFields[] = {
    {"totalCalls", kBsTotalCalls, 4, T::kI32},
    {"callsToday", kBsCallsToday, 2, T::kU16},
};

// Built once, on the first call, and unchanged afterwards, so Kinds may keep the pointer from
// data().
const std::vector<HostField>& BoardConfigFields() {
  static const std::vector<HostField> fields = [] {
    // HostField holds only a pointer to its name, so the generated names need an owner that
    // outlives this lambda; a plain local would leave the pointers dangling.
    static std::vector<std::string> names;
    std::vector<HostField> out(std::begin(kBoardConfigFixedFields),
                               std::end(kBoardConfigFixedFields));
    names.reserve(kBcComputerTypeSlots);
    for (std::size_t i = 0; i < kBcComputerTypeSlots; ++i)
      names.push_back("computerTypeName" + std::to_string(i));
    // A second loop, so that c_str() is taken only once the names vector has its final content.
    // Adding names later could move the strings and invalidate pointers already handed out.
    for (std::size_t i = 0; i < kBcComputerTypeSlots; ++i)
      out.push_back({names[i].c_str(), kBcComputerTypeNames + i * kBcComputerTypeSlotSize,
                     kBcComputerTypeSlotSize, T::kPString});
    return out;
  }();
  return fields;
}

// The order of the rows is fixed: HostRecordKindForFile picks them by index 0 to 3. A new kind
// goes at the end, with kKindCount raised to match.
const HostRecordKind* Kinds() {
  static const HostRecordKind kinds[] = {
      {"dropfile", "HCYDOOR.DA0", kDoorInfoSize, kDoorInfoFields, std::size(kDoorInfoFields)},
      {"boardconfig", "HALCYON.CF0", kBoardConfigSize, BoardConfigFields().data(),
       BoardConfigFields().size()},
      {"conference", "CONFER.CFG", kConferenceRecSize, kConferenceFields,
       std::size(kConferenceFields)},
      {"bbsstats", "BBS.DAT", kBbsStatsSize, kBbsStatsFields, std::size(kBbsStatsFields)},
  };
  return kinds;
}

// Must equal the number of rows in Kinds, as the look-up by name and outside callers walk the
// array by this count.
constexpr std::size_t kKindCount = 4;

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return Upper(a) == Upper(b); }

// Parses a whole decimal number (optional sign) into [low, high].
bool ParseNumber(std::string_view text, long long low, long long high, long long& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars accepts a leading minus but not a plus, so the plus is taken off first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end test refuses text with anything after the digits, such as "12x", and the error code
  // catches numbers too large for a long long. On false the value may already have been changed,
  // so callers must not use it.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  return value >= low && value <= high;
}

}  // namespace

// The array is static and shared: callers neither free nor change it.
const HostRecordKind* HostRecordKinds(std::size_t& count) {
  count = kKindCount;
  return Kinds();
}

// Upper and lower case count as equal here, and an unknown name gives nullptr.
const HostRecordKind* HostRecordKindByName(std::string_view name) {
  const HostRecordKind* kinds = Kinds();
  for (std::size_t i = 0; i < kKindCount; ++i)
    if (EqualNoCase(name, kinds[i].name)) return &kinds[i];
  return nullptr;
}

const HostRecordKind* HostRecordKindForFile(std::string_view path) {
  // Cutting at the last slash, backslash or colon handles host paths, DOS paths and a bare drive
  // prefix alike. "C:\BBS\hcydoor.da3" becomes "HCYDOOR.DA3" and matches the first kind.
  std::size_t slash = path.find_last_of("/\\:");
  std::string base = Upper(slash == std::string_view::npos ? path : path.substr(slash + 1));
  const HostRecordKind* kinds = Kinds();
  // The first two kinds are compared by prefix because their names end in the node number; the
  // other two are single files shared by all nodes and must match whole.
  if (base.rfind("HCYDOOR.DA", 0) == 0) return &kinds[0];
  if (base.rfind("HALCYON.CF", 0) == 0) return &kinds[1];
  if (base == "CONFER.CFG") return &kinds[2];
  if (base == "BBS.DAT") return &kinds[3];
  return nullptr;
}

// Field names must match in case, unlike the names of record kinds.
const HostField* HostFieldByName(const HostRecordKind& kind, std::string_view name) {
  for (std::size_t i = 0; i < kind.fieldCount; ++i)
    if (name == kind.fields[i].name) return &kind.fields[i];
  return nullptr;
}

namespace {

// Puts the lowest byte first: 34 12 in hex gives 0x1234, or 4660. Bytes past the end of a short
// image count as zero. The width must not exceed 4, since a shift by 32 is undefined for this
// type.
uint32_t ReadLe(const uint8_t* data, std::size_t size, std::size_t off, std::size_t width) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i)
    if (off + i < size) v |= static_cast<uint32_t>(data[off + i]) << (8 * i);
  return v;
}

// The counterpart of ReadLe: bytes that would fall past the end are dropped. Higher bits beyond
// the width are lost, so the caller checks the range first.
void WriteLe(uint8_t* data, std::size_t size, std::size_t off, std::size_t width, uint32_t v) {
  for (std::size_t i = 0; i < width; ++i)
    if (off + i < size) data[off + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

PString HostFieldText(const uint8_t* data, std::size_t size, const HostField& field) {
  // String fields skip the numeric read, as their size is a room and not a number's width. The cap
  // at 4 keeps ReadLe's shifts within 32 bits.
  const uint32_t raw =
      field.type == T::kPString ? 0 : ReadLe(data, size, field.offset, field.size < 4 ? field.size : 4);
  switch (field.type) {
    case T::kPString:
      return RecPStringAt(data, size, PStrField{field.offset, field.size});
    case T::kU8:
    case T::kU16:
      return std::to_string(raw);
    case T::kI16:
      // The narrowing cast brings the sign back: bytes FE FF read as 65534 and show as -2.
      return std::to_string(static_cast<int16_t>(raw));
    case T::kI32:
      return std::to_string(static_cast<int32_t>(raw));
  }
  return PString();
}

// A string always succeeds, even when it is cut. A number is checked before anything is written,
// so on false the record is untouched and message says which range was expected; on success
// message keeps its old content.
bool HostFieldSet(uint8_t* data, std::size_t size, const HostField& field, std::string_view text,
                  std::string& message) {
  // low stays 0 for the unsigned types, so a negative number is refused for them.
  long long low = 0, high = 0;
  switch (field.type) {
    case T::kPString:
      RecSetPStringAt(data, size, PStrField{field.offset, field.size}, text);
      return true;
    case T::kU8: high = 255; break;
    case T::kU16: high = 65535; break;
    case T::kI16: low = -32768; high = 32767; break;
    case T::kI32: low = -2147483648LL; high = 2147483647LL; break;
  }
  long long value = 0;
  if (!ParseNumber(text, low, high, value)) {
    message = std::string(field.name) + " needs a whole number from " + std::to_string(low) +
              " to " + std::to_string(high) + ", not \"" + std::string(text) + "\"";
    return false;
  }
  // The cast keeps the two's complement pattern: -2 becomes 0xFFFFFFFE, a 2-byte field stores FE
  // FF, and HostFieldText reads it back as -2.
  WriteLe(data, size, field.offset, field.size, static_cast<uint32_t>(value));
  return true;
}
