// Reading the modem's answers: echoed commands skipped, word responses
// (CR LF text CR LF) and numeric ones (digits CR), matched against the
// response and numeric tables, with the connect rate and the error-correcting
// mark. Building and sending commands is in modem_command.cpp.
#include <cstdint>
#include <string_view>

#include "comm/modem.h"

namespace {

constexpr std::size_t kMatchLimit = 30;  // a word response is matched on this much
constexpr uint8_t kCr = '\r';

PString Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && PChar(s[b]) <= ' ') ++b;
  while (e > b && PChar(s[e - 1]) <= ' ') --e;
  return PString(s.substr(b, e - b));
}

PString Upper(std::string_view s) {
  PString u(s);
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return u;
}

// Decimal digits only, within `limit`; anything else does not convert.
bool ToNumber(std::string_view s, int64_t limit, int64_t& value) {
  if (s.empty()) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > limit) return false;
  }
  return true;
}

CharSet SetOf(uint8_t ch) {
  CharSet set;
  set.set(ch);
  return set;
}

// One line up to `end`, without the terminator whether or not the port
// keeps it. False when the read failed.
bool ReadLine(ModemRec* m, uint8_t end, uint16_t ticks, PString& line) {
  PortGetStringTimeout(m->port, line, 0, SetOf(end), ticks);
  if (AsyncStatus != kAsyncOk) return false;
  if (!line.empty() && PChar(line.back()) == end) line.pop_back();
  return true;
}

// The longest entry text found anywhere in the response; one as long as the
// response itself ends the search. 99 when nothing matches.
uint8_t MatchWord(const ModemRec* m, const PString& upper) {
  const uint8_t* table = m->responseTable;
  uint32_t size = m->responseTableSize;
  uint8_t result = 99;
  std::size_t best = 0;
  if (table == nullptr) return result;
  uint32_t pos = 0;
  while (pos < size && table[pos] != 0) {
    uint32_t len = table[pos];
    if (pos + len >= size) break;
    std::string_view entry(reinterpret_cast<const char*>(table + pos + 1), len - 1);
    if (!entry.empty() && upper.find(entry) != PString::npos) {
      if (entry.size() > best) {
        best = entry.size();
        result = table[pos + len];
      }
      if (entry.size() == upper.size()) break;
    }
    pos += len + 1;
  }
  return result;
}

int32_t ConnectRate(const ModemRec* m, const PString& upper) {
  std::size_t at = upper.find("CONNECT");
  if (at == PString::npos) return 0;
  std::size_t from = at + 7, to = from;
  while (to < upper.size() && PChar(upper[to]) != m->responseEnd &&
         PChar(upper[to]) != m->rateSeparator) {
    ++to;
  }
  int64_t rate = 0;
  if (!ToNumber(Trim(std::string_view(upper).substr(from, to - from)), INT32_MAX, rate)) return 0;
  return static_cast<int32_t>(rate);
}

int32_t RateOfWord(uint16_t word) {
  switch (word & 0x3FE) {
    case 0x004: return 600;
    case 0x008: return 1200;
    case 0x010: return 2400;
    case 0x020: return 4800;
    case 0x040: return 7200;
    case 0x080: return 9600;
    case 0x100: return 12000;
    case 0x200: return 14400;
    default: return 0;
  }
}

// Looks a numeric code up; false when it is not in the table.
bool FindNumeric(const ModemRec* m, int16_t code, uint16_t& rateWord, uint8_t& result) {
  const uint8_t* table = m->numericTable;
  uint32_t size = m->numericTableSize;
  if (table == nullptr) return false;
  for (uint32_t pos = 0; pos + 4 <= size; pos += 4) {
    if (pos > 0 && table[pos] == 0) break;
    if (table[pos] == code) {
      rateWord = static_cast<uint16_t>((table[pos + 1] << 8) | table[pos + 2]);
      result = table[pos + 3];
      return true;
    }
  }
  return false;
}

uint16_t StatusOfResult(uint8_t result) {
  switch (result) {
    case 0: return kAsyncOk;
    case 1: return kModemConnect;
    case 2: return kModemRing;
    case 3: return kModemNoCarrier;
    case 4: return kModemError;
    case 6: return kModemNoDialTone;
    case 7: return kModemBusy;
    case 8: return kModemNoAnswer;
    default: return kModemUnrecognised;
  }
}

}  // namespace

void ModemReadResponse(ModemRec* m, PString& text, int16_t& number, uint16_t ticks) {
  text.clear();
  number = -1;
  AsyncStatus = kAsyncOk;
  if (m == nullptr) {
    AsyncStatus = kAsyncBadArgument;
    return;
  }
  PortRec* port = m->port;
  PortDrainOut(port, ticks);
  if (AsyncStatus != kAsyncOk) return;
  for (;;) {
    uint8_t ch = 0;
    PortPeekCharTimeout(port, ch, 1, ticks);
    if (AsyncStatus != kAsyncOk) return;

    if (!m->commandPrefix.empty() && ch == PChar(m->commandPrefix[0])) {
      // The modem echoing the command: skip the line.
      PString echo;
      PortGetStringTimeout(port, echo, 0, SetOf(m->responseEnd), ticks);
      // Each pass must take something, or a read that fails at once would
      // come back to the same character for ever.
      if (echo.empty()) {
        if (AsyncStatus == kAsyncOk) AsyncStatus = kAsyncNoChar;
        return;
      }
      continue;
    }

    if (ch == m->responseEnd) {
      m->verbose = true;
      PString line;
      if (!ReadLine(m, m->lineFeed, ticks, line)) return;  // the leading CR LF
      if (!ReadLine(m, m->lineFeed, ticks, line)) return;
      if (line.size() == 1 && PChar(line[0]) == kCr) {
        if (!ReadLine(m, m->lineFeed, ticks, line)) return;
      }
      text = Trim(line);
      return;
    }

    if (ch < '0' || ch > '9') {
      PortError(port, kModemBadResponse);
      uint16_t reported = AsyncStatus;
      PortFlushIn(port);
      AsyncStatus = reported;
      return;
    }
    m->verbose = false;
    PString line;
    if (!ReadLine(m, m->responseEnd, ticks, line)) return;
    int64_t value = 0;
    if (!ToNumber(Trim(line), INT16_MAX, value)) {
      PortError(port, kModemBadResponse);
      return;
    }
    number = static_cast<int16_t>(value);
    return;
  }
}

void ModemGetResponse(ModemRec* m, uint16_t ticks) {
  AsyncStatus = kAsyncOk;
  if (m == nullptr) {
    AsyncStatus = kAsyncBadArgument;
    return;
  }
  m->lastResponse.clear();
  m->resultCode = -1;
  PString text;
  int16_t number = -1;
  ModemReadResponse(m, text, number, ticks);
  if (AsyncStatus != kAsyncOk) return;

  uint8_t result = 99;
  if (m->verbose) {
    PStrCut(text, kMatchLimit);
    PString upper = Upper(text);
    result = MatchWord(m, upper);
    if (result == 1) {
      m->connectRate = ConnectRate(m, upper);
      m->reliable = !m->reliableMarker.empty() && text.find(m->reliableMarker) != PString::npos;
    }
    m->lastResponse = Trim(text);
  } else {
    m->resultCode = number;
    uint16_t rateWord = 0;
    if (!FindNumeric(m, number, rateWord, result)) result = 99;
    if (result == 1) {
      m->connectRate = RateOfWord(rateWord);
      m->reliable = (rateWord & 1) != 0;
    }
  }

  uint16_t status = StatusOfResult(result);
  if (status == kModemUnrecognised) {
    PortError(m->port, kModemBadResponse);
  } else if (status == kModemError || status == kModemBusy || status == kModemNoDialTone ||
             status == kModemNoCarrier || status == kModemNoAnswer) {
    PortError(m->port, static_cast<uint16_t>(status + kAsyncReported));
  }
  AsyncStatus = status;
}
