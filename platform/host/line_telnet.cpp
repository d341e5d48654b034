// The `telnet` option: a line wrapped around any other line that speaks the
// telnet protocol with libtelnet. IAC is doubled going out, commands are
// stripped and answered coming in; ECHO, SGA and BINARY are offered, and on
// request the client's TERMINAL-TYPE is asked for.
#include <stddef.h>  // libtelnet.h uses size_t without including it

#include <libtelnet.h>

#include <algorithm>
#include <cstring>

#include "platform/host/line.h"

namespace {

// Encoded output waiting for the inner line; answers to negotiation beyond
// the hard limit are dropped (only a flood of requests gets there).
constexpr std::size_t kTelnetOutputLimit = 16 * 1024;
constexpr std::size_t kTelnetHardLimit = 256 * 1024;
constexpr std::size_t kTelnetInputChunk = 4096;
// Bytes the UART may leave in the line's window before the line encodes them.
constexpr std::size_t kTelnetWindowBytes = 4096;

const telnet_telopt_t kTelopts[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// The same, also accepting the client's TERMINAL-TYPE.
const telnet_telopt_t kTeloptsWithType[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};

constexpr std::size_t kTerminalTypeMax = 40;  // RFC 1010 names are shorter

struct TelnetLine {
  HostLine inner{};
  telnet_t* telnet = nullptr;
  std::vector<uint8_t> out;     // encoded, for the inner line
  std::vector<uint8_t> in;      // decoded, for the UART
  std::size_t inStart = 0;
  bool afterCr = false;
  bool peerBinary = false;      // the client sends binary: CR LF is data
  LineTerminalType terminalType = LineTerminalType::kNone;
  std::string terminalName;
  uint8_t refusalSeen = 0;  // bytes of IAC WONT TERMINAL-TYPE matched so far
  // Data the UART put in the window, not yet encoded: every entry of the
  // line encodes it first, so it goes out in the order it was written.
  uint8_t raw[kTelnetWindowBytes];
  HostLineWindow window{raw, raw};
};

// libtelnet reports no event for a WONT that answers our own DO, so a
// refused TERMINAL-TYPE is recognised in the raw bytes. IAC IAC is a data
// byte and every IAC inside a sub-negotiation is doubled, so the three bytes
// cannot be anything else.
void WatchTypeRefusal(TelnetLine& t, const uint8_t* raw, std::size_t size) {
  for (std::size_t i = 0; i < size && t.terminalType == LineTerminalType::kPending; ++i) {
    uint8_t b = raw[i];
    if (t.refusalSeen == 1) {
      t.refusalSeen = b == TELNET_WONT ? 2 : 0;
    } else if (t.refusalSeen == 2) {
      if (b == TELNET_TELOPT_TTYPE) t.terminalType = LineTerminalType::kNone;
      t.refusalSeen = 0;
    } else if (b == TELNET_IAC) {
      t.refusalSeen = 1;
    }
  }
}

void PushOut(TelnetLine& t) { LinePushPending(t.inner, t.out); }

// Data for the caller, as telnet_send encodes it without compression (which
// is never offered): each IAC doubled, the runs between copied whole.
void SendData(TelnetLine& t, const uint8_t* data, std::size_t size) {
  // Each piece is kept only within the hard limit, as the send event keeps it.
  auto append = [&t](const uint8_t* bytes, std::size_t n) {
    if (n > 0 && t.out.size() + n <= kTelnetHardLimit) t.out.insert(t.out.end(), bytes, bytes + n);
  };
  static constexpr uint8_t kDoubled[2] = {TELNET_IAC, TELNET_IAC};
  while (size > 0) {
    const auto* iac = static_cast<const uint8_t*>(std::memchr(data, TELNET_IAC, size));
    const std::size_t run = iac != nullptr ? static_cast<std::size_t>(iac - data) : size;
    append(data, run);
    if (iac == nullptr) return;
    append(kDoubled, sizeof kDoubled);
    data += run + 1;
    size -= run + 1;
  }
}

// Data bytes the output buffer has room for: each encodes to at most two
// (IAC doubled).
std::size_t DataRoom(const TelnetLine& t) {
  return t.out.size() < kTelnetOutputLimit ? (kTelnetOutputLimit - t.out.size()) / 2 : 0;
}

// The window's data, encoded as TnWrite encodes what it takes.
void EncodeWindow(TelnetLine& t) {
  const std::size_t staged = static_cast<std::size_t>(t.window.at - t.raw);
  if (staged == 0) return;
  SendData(t, t.raw, staged);
  t.window.at = t.raw;
}

// Room for what TnWrite would take whole, however its data encodes: each
// byte staged or to come may double, and nothing is pushed on meanwhile.
void SetWindow(TelnetLine& t) { LineWindowAllow(t.window, t.raw, sizeof t.raw, DataRoom(t)); }

// A client in NVT mode ends a line with CR NUL or CR LF; the door expects a
// lone CR for Enter.
void TakeData(TelnetLine& t, const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    uint8_t b = static_cast<uint8_t>(data[i]);
    if (t.afterCr) {
      t.afterCr = false;
      if (!t.peerBinary && (b == 0x00 || b == 0x0A)) continue;
    }
    if (b == 0x0D) t.afterCr = true;
    t.in.push_back(b);
  }
}

void OnEvent(telnet_t*, telnet_event_t* ev, void* user) {
  TelnetLine& t = *static_cast<TelnetLine*>(user);
  switch (ev->type) {
    case TELNET_EV_DATA:
      TakeData(t, ev->data.buffer, ev->data.size);
      break;
    case TELNET_EV_SEND:
      if (t.out.size() + ev->data.size <= kTelnetHardLimit) {
        t.out.insert(t.out.end(), ev->data.buffer, ev->data.buffer + ev->data.size);
      }
      break;
    case TELNET_EV_WILL:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) t.peerBinary = true;
      if (ev->neg.telopt == TELNET_TELOPT_TTYPE && t.terminalType == LineTerminalType::kPending) {
        telnet_ttype_send(t.telnet);
      }
      break;
    case TELNET_EV_WONT:
      if (ev->neg.telopt == TELNET_TELOPT_BINARY) t.peerBinary = false;
      if (ev->neg.telopt == TELNET_TELOPT_TTYPE && t.terminalType == LineTerminalType::kPending) {
        t.terminalType = LineTerminalType::kNone;
      }
      break;
    case TELNET_EV_TTYPE:
      // The first name a client gives is its own; later answers would only
      // walk its list of alternatives.
      if (ev->ttype.cmd == TELNET_TTYPE_IS && t.terminalType == LineTerminalType::kPending) {
        t.terminalName.assign(ev->ttype.name != nullptr ? ev->ttype.name : "");
        if (t.terminalName.size() > kTerminalTypeMax) t.terminalName.resize(kTerminalTypeMax);
        t.terminalType = LineTerminalType::kKnown;
      }
      break;
    default:
      break;  // other commands and sub-negotiations are dropped
  }
}

std::size_t TnWrite(void* c, const uint8_t* data, std::size_t size) {
  TelnetLine& t = *static_cast<TelnetLine*>(c);
  EncodeWindow(t);
  PushOut(t);
  std::size_t take = std::min(size, DataRoom(t));
  SendData(t, data, take);
  PushOut(t);
  SetWindow(t);
  return take;
}

std::size_t TnRead(void* c, uint8_t* buffer, std::size_t size) {
  TelnetLine& t = *static_cast<TelnetLine*>(c);
  EncodeWindow(t);  // before any answer to what is read
  // Decode until enough is waiting or the inner line has nothing more; a
  // bounded number of chunks per call, so a flood of commands cannot stall.
  for (int chunk = 0; chunk < 16 && t.in.size() - t.inStart < size; ++chunk) {
    uint8_t raw[kTelnetInputChunk];
    std::size_t n = t.inner.read(t.inner.context, raw, sizeof(raw));
    if (n == 0) break;
    if (t.inStart > 0) {
      t.in.erase(t.in.begin(), t.in.begin() + static_cast<std::ptrdiff_t>(t.inStart));
      t.inStart = 0;
    }
    WatchTypeRefusal(t, raw, n);
    telnet_recv(t.telnet, reinterpret_cast<const char*>(raw), n);
  }
  PushOut(t);  // answers to what was just read
  std::size_t take = std::min(size, t.in.size() - t.inStart);
  std::copy_n(t.in.begin() + static_cast<std::ptrdiff_t>(t.inStart), take, buffer);
  t.inStart += take;
  if (t.inStart == t.in.size()) {
    t.in.clear();
    t.inStart = 0;
  }
  SetWindow(t);
  return take;
}

void TnSetModem(void* c, bool dtr, bool rts) {
  TelnetLine& t = *static_cast<TelnetLine*>(c);
  EncodeWindow(t);
  if (!dtr) PushOut(t);
  t.inner.setModem(t.inner.context, dtr, rts);
  SetWindow(t);
}

uint8_t TnModemStatus(void* c) {
  TelnetLine& t = *static_cast<TelnetLine*>(c);
  return t.inner.modemStatus(t.inner.context);
}

void TnSendBreak(void* c) {
  TelnetLine& t = *static_cast<TelnetLine*>(c);
  EncodeWindow(t);
  telnet_iac(t.telnet, TELNET_BREAK);
  PushOut(t);
  SetWindow(t);
}

void TnPump(void* c) {
  TelnetLine& t = *static_cast<TelnetLine*>(c);
  EncodeWindow(t);
  PushOut(t);
  t.inner.pump(t.inner.context);
  PushOut(t);
  SetWindow(t);
}

// The wrapped line's input, taken in helpings, keeps the idle wait awake.
bool TnHasWork(void* c) {
  return LineInnerHasWork(static_cast<TelnetLine*>(c)->inner);
}

void TnCollectPollFds(void* c, std::vector<pollfd>& fds) {
  TelnetLine& t = *static_cast<TelnetLine*>(c);
  EncodeWindow(t);
  PushOut(t);
  t.inner.collectPollFds(t.inner.context, fds);
  SetWindow(t);
}

void TnSetFormat(void* c, uint32_t baud, uint8_t lineControl) {
  TelnetLine& t = *static_cast<TelnetLine*>(c);
  if (t.inner.setFormat != nullptr) t.inner.setFormat(t.inner.context, baud, lineControl);
}

void TnClose(void* c) {
  TelnetLine* t = static_cast<TelnetLine*>(c);
  EncodeWindow(*t);
  LineHandOverBeforeClose(t->inner, t->out);
  telnet_free(t->telnet);
  LineClose(t->inner);
  delete t;
}

}  // namespace

bool LineOpenTelnet(HostLine inner, HostLine& line, std::string& message, bool askTerminalType) {
  TelnetLine* t = new TelnetLine;
  t->inner = inner;
  t->telnet = telnet_init(askTerminalType ? kTeloptsWithType : kTelopts, OnEvent, 0, t);
  if (t->telnet == nullptr) {
    message = "telnet: out of memory";
    LineClose(t->inner);
    delete t;
    return false;
  }
  // WILL ECHO and WILL SGA put a stock client in character mode; binary both
  // ways keeps 8-bit data (transfers) intact.
  telnet_negotiate(t->telnet, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(t->telnet, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(t->telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(t->telnet, TELNET_DO, TELNET_TELOPT_BINARY);
  if (askTerminalType) {
    t->terminalType = LineTerminalType::kPending;
    telnet_negotiate(t->telnet, TELNET_DO, TELNET_TELOPT_TTYPE);
  }
  PushOut(*t);
  SetWindow(*t);
  line = HostLine{TnWrite, TnRead,           TnSetModem,  TnModemStatus, TnSendBreak,
                  TnPump,  TnCollectPollFds, TnSetFormat, TnClose,       t, TnHasWork,
                  &t->window};
  return true;
}

LineTerminalType LineTelnetTerminalType(void* context, std::string& name) {
  const TelnetLine& t = *static_cast<const TelnetLine*>(context);
  name = t.terminalName;
  return t.terminalType;
}
