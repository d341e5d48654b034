// The Hayes tables as initialised data (commands, word responses, numeric
// codes, each after its label), the S-register template, and the creation
// and release of a modem record. The command engine is in modem_command.cpp.
#include <array>
#include <string_view>

#include "comm/comm_util.h"
#include "comm/modem.h"

namespace {

// Lays out three modem tables as constant byte arrays and hands each new modem record pointers to
// them. Typed rows are packed while compiling into label, entries and end mark; the exported
// pointers start just past the label, so a reader begins at the first entry. ModemReadResponse and
// ModemGetResponse later work from the record, whose response and numeric tables turn the modem's
// answer into a result number. The tables are shared by all records, while the S-register values
// are copied into each one.
struct CommandRow {
  std::string_view text;
  uint8_t flags;
  uint8_t id;
};
struct ResponseRow {
  std::string_view text;
  uint8_t result;
};
struct NumericRow {
  uint8_t code;
  // Bits 1 to 9 select the connect rate and bit 0 sets the reliable mark; both are read only when
  // the result is 1.
  uint16_t rateWord;
  uint8_t result;
};

constexpr CommandRow kCommands[] = {
    {"A", 0x07, 1},  {"A/", 0x00, 2}, {"C", 0x03, 3},  {"D", 0x0F, 4},    {"E", 0x03, 5},
    {"F", 0x03, 6},  {"H", 0x03, 7},  {"M", 0x03, 8},  {"O", 0x03, 9},    {"Q", 0x03, 10},
    {"S", 0x03, 11}, {"S", 0x03, 12}, {"P", 0x03, 13}, {"V", 0x03, 14},   {"X", 0x03, 15},
    {"Z", 0x03, 16}, {"T", 0x03, 17}, {"&C", 0x03, 19}, {"&D", 0x03, 20}, {"+++", 0x00, 21},
};

// Entries must be upper case, because MatchWord searches an upper-cased response. The longest
// match wins, so order matters only between equal lengths. "NO DIALTONE" contains "NO DIAL" and
// gives 6.
constexpr ResponseRow kResponses[] = {
    {"CONNECT", 1}, {"NO CARRIER", 3}, {"ERROR", 4}, {"NO DIAL", 6}, {"NO TONE", 6},
    {"BUSY", 7},    {"NO ANSWER", 8},  {"VOICE", 9}, {"RING", 2},    {"OK", 0},
};

// Code 0 must stay first: FindNumeric takes a zero code in any later row as the end. Code 5
// carries 0x0008, which RateOfWord turns into 1200; code 10 carries 0x0010, giving 2400.
constexpr NumericRow kNumeric[] = {
    {0, 0x0000, 0}, {1, 0x0002, 1}, {2, 0x0000, 2}, {3, 0x0000, 3},  {4, 0x0000, 4},
    {5, 0x0008, 1}, {6, 0x0000, 6}, {7, 0x0000, 7}, {8, 0x0000, 8},  {9, 0x0000, 99},
    {10, 0x0010, 1}, {255, 0x0000, 0},
};

constexpr std::string_view kCommandLabel = "hayes commands";
constexpr std::string_view kResponseLabel = "hayes responses";
constexpr std::string_view kNumericLabel = "hayes codes";

// Command entry: length L, flags, L - 2 characters, identifier; 0 ends.
constexpr std::size_t CommandBytes() {
  std::size_t n = kCommandLabel.size() + 1;
  for (const CommandRow& r : kCommands) n += r.text.size() + 3;
  return n;
}
constexpr auto kCommandData = [] {
  std::array<uint8_t, CommandBytes()> a{};
  std::size_t i = 0;
  for (char c : kCommandLabel) a[i++] = static_cast<uint8_t>(c);
  for (const CommandRow& r : kCommands) {
    // The length leads from its own position to the identifier: "A" is stored as 3, 0x07, 'A', 1,
    // with the identifier at offset 3 and the next entry at 4.
    a[i++] = static_cast<uint8_t>(r.text.size() + 2);
    a[i++] = r.flags;
    for (char c : r.text) a[i++] = static_cast<uint8_t>(c);
    a[i++] = r.id;
  }
  a[i] = 0;
  return a;
}();

// Response entry: length L, L - 1 characters, result; 0 ends.
constexpr std::size_t ResponseBytes() {
  std::size_t n = kResponseLabel.size() + 1;
  for (const ResponseRow& r : kResponses) n += r.text.size() + 2;
  return n;
}
constexpr auto kResponseData = [] {
  std::array<uint8_t, ResponseBytes()> a{};
  std::size_t i = 0;
  for (char c : kResponseLabel) a[i++] = static_cast<uint8_t>(c);
  for (const ResponseRow& r : kResponses) {
    // MatchWord finds the result at this position plus the length. "OK" becomes 3, 'O', 'K', 0;
    // that final 0 is no end mark, since only a zero in the length position ends the walk.
    a[i++] = static_cast<uint8_t>(r.text.size() + 1);
    for (char c : r.text) a[i++] = static_cast<uint8_t>(c);
    a[i++] = r.result;
  }
  a[i] = 0;
  return a;
}();

// Numeric entry: code, rate word high, rate word low, result; an entry with
// code 0 after the first ends the table.
constexpr std::size_t kNumericBytes = kNumericLabel.size() + 4 * (std::size(kNumeric) + 1);
constexpr auto kNumericData = [] {
  std::array<uint8_t, kNumericBytes> a{};
  std::size_t i = 0;
  for (char c : kNumericLabel) a[i++] = static_cast<uint8_t>(c);
  for (const NumericRow& r : kNumeric) {
    a[i++] = r.code;
    // High byte first, the order in which FindNumeric rebuilds the word.
    a[i++] = static_cast<uint8_t>(r.rateWord >> 8);
    a[i++] = static_cast<uint8_t>(r.rateWord);
    a[i++] = r.result;
  }
  return a;  // the last four bytes stay 0: the end entry
}();

// The row index is the S-register number, and the third value lies within the first two: row 2
// holds 43, the '+' of the escape sequence.
constexpr ModemSRegister kSRegisterTemplate[kModemSRegisterCount] = {
    {0, 255, 0}, {0, 255, 0}, {0, 127, 43}, {0, 127, 13}, {0, 127, 10}, {0, 32, 8},   {0, 255, 2},
    {1, 255, 30}, {0, 255, 2}, {1, 255, 6},  {1, 255, 7},  {1, 255, 70}, {20, 255, 50},
};

}  // namespace

const uint8_t* const modemCommandTable = kCommandData.data() + kCommandLabel.size();
const uint16_t modemCommandTableSize =
    static_cast<uint16_t>(kCommandData.size() - kCommandLabel.size());
const uint8_t* const modemResponseTable = kResponseData.data() + kResponseLabel.size();
// The size leaves out the label but counts the end mark: 96 bytes less 15 gives 81.
const uint16_t modemResponseTableSize =
    static_cast<uint16_t>(kResponseData.size() - kResponseLabel.size());
const uint8_t* const modemNumericTable = kNumericData.data() + kNumericLabel.size();
const uint16_t modemNumericTableSize =
    static_cast<uint16_t>(kNumericData.size() - kNumericLabel.size());

void ModemInit(ModemRec*& modem, PortRec* port) {
  AsyncStatus = kAsyncOk;
  // Cleared first and set only once the record is filled, so a failed allocation leaves the caller
  // with null.
  modem = nullptr;
  ModemRec* m = CommNew<ModemRec>();
  if (m == nullptr) {
    PortError(port, kAsyncNoMemory);
    return;
  }
  m->port = port;
  for (int i = 0; i < kModemSRegisterCount; ++i) m->sRegisters[i] = kSRegisterTemplate[i];
  m->commandTable = modemCommandTable;
  m->commandTableSize = modemCommandTableSize;
  m->responseTable = modemResponseTable;
  m->responseTableSize = modemResponseTableSize;
  m->numericTable = modemNumericTable;
  m->numericTableSize = modemNumericTableSize;
  modem = m;
}

// The pointer comes by value: the caller's variable keeps the old address and must not be used
// again.
void ModemDone(ModemRec* modem) { CommDelete(modem); }
