// The Hayes command side: finding and building table commands, the command
// pause and paced sending, the escape to command mode and hang-up. Reading
// and classifying the modem's answers is in modem_response.cpp.
#include <string>

#include "comm/modem.h"
#include "comm/timers.h"
#include "platform/core/machine.h"

namespace {

constexpr uint8_t kCr = '\r';

// Finds a command entry by identifier. The walk stays inside the table even
// when an entry's length byte is damaged.
bool FindCommand(const ModemRec* m, uint8_t id, uint8_t& flags, PString& text) {
  const uint8_t* table = m->commandTable;
  uint32_t size = m->commandTableSize;
  if (table == nullptr) return false;
  uint32_t pos = 0;
  while (pos < size && table[pos] != 0) {
    uint32_t len = table[pos];
    if (len < 2 || pos + len >= size) return false;
    if (table[pos + len] == id) {
      flags = table[pos + 1];
      text.assign(reinterpret_cast<const char*>(table + pos + 2), len - 2);
      return true;
    }
    pos += len + 1;
  }
  return false;
}

// The command pause, then the characters one by one with a gap between.
void SendString(ModemRec* m, const PString& s) {
  PortRec* port = m->port;
  if (m->commandDelayTicks != 0) {
    EventTimer timer;
    NewTimer(timer, m->commandDelayTicks);
    // Each pass lets the machine advance (and the virtual clock move).
    while (!PortWaitCheck(port, timer)) MachineIdle(1);
    if (AsyncStatus == kAsyncAborted) {
      PortError(port, kAsyncReported + kAsyncAborted);
      return;
    }
    AsyncStatus = kAsyncOk;  // the pause simply ran out
  }
  PString out = s;
  if ((m->commandFlags & kModemFlagEnd) != 0 && out.find(static_cast<char>(kCr)) == PString::npos &&
      out.size() < kPStringMax) {
    out.push_back(static_cast<char>(m->commandEnd));
  }
  for (char c : out) {
    DelayMs(kModemCharGapMs);
    PortPutChar(port, PChar(c));
    if (AsyncStatus != kAsyncOk) return;
  }
}

}  // namespace

void ModemSendCommandString(ModemRec* m, const PString& s) {
  AsyncStatus = kAsyncOk;
  if (m == nullptr) {
    AsyncStatus = kAsyncBadArgument;
    return;
  }
  PortFlushIn(m->port);
  SendString(m, s);
  if (AsyncStatus == kAsyncOk && m->waitForResponse) {
    bool isLong = (m->commandFlags & kModemFlagLongResponse) != 0;
    ModemGetResponse(m, isLong ? m->longResponseTicks : m->responseTicks);
  }
  // Cleared on every way out, so that a failed command's flags never shape
  // the next string sent.
  m->commandFlags = 0;
}

void ModemSendCommand(ModemRec* m, uint8_t id, int16_t arg) {
  AsyncStatus = kAsyncOk;
  if (m == nullptr) {
    AsyncStatus = kAsyncBadArgument;
    return;
  }
  uint8_t flags = 0;
  PString text;
  if (!FindCommand(m, id, flags, text)) {
    PortError(m->port, kModemUnknownCommand);
    return;
  }
  m->commandFlags = flags;
  m->command = text;
  if ((flags & kModemFlagPrefix) != 0) m->command = m->commandPrefix + m->command;
  if (arg >= 0) m->command += std::to_string(arg);
  PStrCut(m->command);
  ModemSendCommandString(m, m->command);
}

void ModemEscape(ModemRec* m) {
  AsyncStatus = kAsyncOk;
  if (m == nullptr) {
    AsyncStatus = kAsyncBadArgument;
    return;
  }
  bool savedWait = m->waitForResponse;
  m->waitForResponse = false;
  uint8_t flags = 0;
  PString text;
  if (!FindCommand(m, kModemCmdEscape, flags, text)) {
    PortError(m->port, kModemUnknownCommand);
    m->waitForResponse = savedWait;
    return;
  }
  m->command = text;
  DelayTicks(kModemGuardTicks);
  ModemSendCommandString(m, m->command);
  DelayTicks(kModemGuardTicks);
  PortWaitForString(m->port, m->command, m->commandDelayTicks);
  ModemGetResponse(m, m->commandDelayTicks);
  m->waitForResponse = savedWait;
}

void ModemHangUp(ModemRec* m, uint16_t arg, bool dropDtr) {
  AsyncStatus = kAsyncOk;
  if (m == nullptr) {
    AsyncStatus = kAsyncBadArgument;
    return;
  }
  if (dropDtr) {
    PortSetDTR(m->port, false);
    DelayTicks(kModemHangUpDropTicks);
    PortSetDTR(m->port, true);
  } else {
    ModemEscape(m);
    ModemSendCommand(m, kModemCmdHangUp, static_cast<int16_t>(arg));
  }
  m->connectRate = 0;
}
