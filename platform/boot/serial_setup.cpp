// Serial set-up at boot: the TESSRA_COMn and TESSRA_UART settings become host
// lines put on the COM ports. Parsing and opening only; the port table, the
// lines and the UART model live in their own files.
#include "platform/boot/serial_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdlib>

#include "platform/boot/com_setting.h"
#include "platform/core/ascii.h"
#include "platform/core/settings.h"
#include "platform/devices/pic_model.h"
#include "platform/host/line.h"

namespace {

// Turns the settings text of each COM port into a PortSetting and then into a UART attached to the
// port table. SerialSetup clears the ports, lets ReadSettings parse and check the whole set, and
// only then opens lines port by port, with OpenLine picking the opener and WrapLine stacking the
// telnet and UTF-8 codings on top. A tcp-listen port is attached with a PendingListen instead of a
// line, and AcceptPending and ReleasePending finish or drop it later. A line that fails to open
// resets the port table and ends the set-up with a message that starts with the setting's name.
enum class LineKind { kNone, kTcpListen, kTcpConnect, kFd, kStdio, kTty };

// The defaults describe a port without a line, so a port whose variable is empty keeps them and is
// passed over by SerialSetup.
struct PortSetting {
  LineKind kind = LineKind::kNone;
  std::string host;
  uint16_t port = 0;
  int fd = -1;
  std::string device;
  bool telnet = false;
  uint32_t baud = 0;  // 0: unpaced
  enum class Utf8 { kOff, kOn, kAuto } utf8 = Utf8::kOff;
};

constexpr const char* kForms =
    "expected tcp-listen:[HOST:]PORT, tcp:HOST:PORT, fd:N, stdio, tty:DEVICE or none, "
    "optionally followed by ,telnet, ,utf8 or ,utf8=auto and ,baud=N";

// Takes digits only, so a sign, a blank or trailing text fails, and value is written only on
// success.
bool ParseNumber(std::string_view text, long low, long high, long& value) {
  // Nine digits keep v at 999999999 or below, which fits a 32-bit long, so the loop cannot
  // overflow.
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  value = v;
  return true;
}

// [HOST:]PORT, with HOST optionally in brackets (an IPv6 address).
bool ParseHostPort(std::string_view text, bool hostRequired, PortSetting& s) {
  std::string_view portText = text;
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    // The bracket must be followed directly by a colon. In [::1]:23 close is 4, the host is the
    // three characters from index 1, and the port text starts at index 6.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    s.host = std::string(text.substr(1, close - 1));
    portText = text.substr(close + 2);
  } else if (std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    // The split is at the last colon, so ::1:23 without brackets gives host ::1 and port 23. Text
    // with no colon at all is taken whole as the port.
    s.host = std::string(text.substr(0, colon));
    portText = text.substr(colon + 1);
  }
  long port = 0;
  if (!ParseNumber(portText, 1, 65535, port)) return false;
  // A bare port or :23 leaves the host empty, which is allowed for listening but not for
  // connecting.
  if (hostRequired && s.host.empty()) return false;
  s.port = static_cast<uint16_t>(port);
  return true;
}

bool ParseLine(std::string_view text, PortSetting& s) {
  // Keywords match in any case through this copy, while hosts and device paths are cut from the
  // original text. Lowering keeps the length, so the same offsets hold in both.
  std::string lower = AsciiLower(text);
  std::string_view view(lower);
  if (view == "none") return true;
  if (view == "stdio") {
    s.kind = LineKind::kStdio;
    return true;
  }
  if (view.starts_with("tcp-listen:")) {
    s.kind = LineKind::kTcpListen;
    return ParseHostPort(text.substr(11), false, s);
  }
  if (view.starts_with("tcp:")) {
    s.kind = LineKind::kTcpConnect;
    return ParseHostPort(text.substr(4), true, s);
  }
  if (view.starts_with("fd:")) {
    long fd = 0;
    if (!ParseNumber(view.substr(3), 0, 1'000'000, fd)) return false;
    s.kind = LineKind::kFd;
    s.fd = static_cast<int>(fd);
    return true;
  }
  if (view.starts_with("tty:") && text.size() > 4) {
    s.kind = LineKind::kTty;
    s.device = std::string(text.substr(4));  // the device path keeps its case
    return true;
  }
  return false;
}

bool ParseSetting(const char* name, const std::string& value, PortSetting& s, std::string& message) {
  std::string_view text(value);
  std::size_t comma = text.find(',');
  // Without a comma find gives npos, and the first piece is then the whole text.
  std::string_view linePart = text.substr(0, comma);
  if (!ParseLine(linePart, s)) {
    message = std::string(name) + "=" + value + ": " + kForms;
    return false;
  }
  // comma is an index into the current text, so text is shortened before the next search. A
  // trailing comma, as in stdio, followed by nothing, yields an empty option, which is refused as
  // unknown.
  while (comma != std::string_view::npos) {
    text = text.substr(comma + 1);
    comma = text.find(',');
    std::string option = AsciiLower(text.substr(0, comma));
    long baud = 0;
    if (option == "telnet") {
      s.telnet = true;
    } else if (option == "utf8") {
      s.utf8 = PortSetting::Utf8::kOn;
    } else if (option == "utf8=auto") {
      s.utf8 = PortSetting::Utf8::kAuto;
    } else if (option.starts_with("baud=") && ParseNumber(std::string_view(option).substr(5), 50, 115200, baud)) {
      s.baud = static_cast<uint32_t>(baud);
    } else {
      // A baud value that is no number or out of range fails the condition above and ends here
      // too.
      message = std::string(name) + "=" + value + ": unknown option \"" + option +
                "\" (expected telnet, utf8, utf8=auto or baud=N with N from 50 to 115200)";
      return false;
    }
  }
  if (s.kind == LineKind::kNone && (s.telnet || s.baud != 0 || s.utf8 != PortSetting::Utf8::kOff)) {
    message = std::string(name) + "=" + value + ": options need a line, not none";
    return false;
  }
  if (s.utf8 == PortSetting::Utf8::kAuto && !s.telnet) {
    message = std::string(name) + "=" + value +
              ": utf8=auto needs telnet (the terminal type comes through the telnet protocol)";
    return false;
  }
  // Reading the descriptor flags fails for a number that is not open and changes nothing, so the
  // check also suits SerialCheckSettings.
  if (s.kind == LineKind::kFd && fcntl(s.fd, F_GETFD) < 0) {
    message = std::string(name) + "=" + value + ": descriptor " + std::to_string(s.fd) +
              " is not open";
    return false;
  }
  return true;
}

bool WrapLine(const PortSetting& s, HostLine& line, std::string& message);

bool OpenLine(const PortSetting& s, HostLine& line, std::string& message) {
  bool ok = false;
  switch (s.kind) {
    case LineKind::kTcpListen:
      ok = LineOpenTcpListen(s.host, s.port, line, message);
      break;
    case LineKind::kTcpConnect:
      ok = LineOpenTcpConnect(s.host, s.port, line, message);
      break;
    case LineKind::kFd:
      ok = LineOpenFd(s.fd, line, message);
      break;
    case LineKind::kStdio:
      ok = LineOpenStdio(line, message);
      break;
    case LineKind::kTty:
      ok = LineOpenTty(s.device, line, message);
      break;
    // Leaves message unset; SerialSetup skips these ports before it calls OpenLine.
    case LineKind::kNone:
      return false;
  }
  return ok && WrapLine(s, line, message);
}

// The codings a setting asks for, over the opened line (taken over).
bool WrapLine(const PortSetting& s, HostLine& line, std::string& message) {
  // The translation works on the data, so it sits above the telnet coding.
  const bool automatic = s.utf8 == PortSetting::Utf8::kAuto;
  // The line goes in as the lower layer and the same variable receives the telnet layer, so the
  // UTF-8 step below builds on whichever is on top.
  if (s.telnet && !LineOpenTelnet(line, line, message, automatic)) return false;
  if (s.utf8 == PortSetting::Utf8::kOff) return true;
  Utf8LineSetup utf8;
  utf8.automatic = automatic;
  if (automatic) {
    utf8.terminalType = LineTelnetTerminalType;
    // ParseSetting refuses utf8=auto without telnet, so line is the telnet layer here. Its context
    // must be taken before LineOpenUtf8 puts a new line into the variable.
    utf8.terminalTypeContext = line.context;
  }
  return LineOpenUtf8(line, utf8, line, message);
}

// A tcp-listen line between boot and the program's first use of its port:
// the socket listens, the caller is accepted when the door opens the port,
// so a door that refuses to run before that never takes a caller on.
struct PendingListen {
  int listener = -1;
  PortSetting setting;
};

// Does not free the pending object, even on failure; that is left to ReleasePending.
bool AcceptPending(void* context, HostLine& line, std::string& message) {
  PendingListen& pending = *static_cast<PendingListen*>(context);
  const int listener = pending.listener;
  // Cleared even if the accept fails, so that ReleasePending does not close a number that may by
  // then belong to another open file.
  pending.listener = -1;  // closed by the accept
  return LineAcceptTcp(listener, line, message) && WrapLine(pending.setting, line, message);
}

void ReleasePending(void* context) {
  PendingListen* pending = static_cast<PendingListen*>(context);
  if (pending->listener >= 0) close(pending->listener);
  delete pending;
}

// TESSRA_UART and every TESSRA_COMn, parsed; nothing is opened.
bool ReadSettings(UartKind& kind, std::array<PortSetting, kSerialPortCount>& settings,
                  std::string& message) {
  std::string uartName;
  if (!SettingChoice("TESSRA_UART", "16550a", {"16550a", "16550", "16450", "8250b"}, uartName,
                     message)) {
    return false;
  }
  // Set beforehand so that kind has a value whatever the lookup, whose result is ignored, does.
  kind = UartKind::k16550A;
  (void)UartKindFromName(uartName, kind);
  int stdioPorts = 0;
  for (int com = 0; com < kSerialPortCount; ++com) {
    std::string name = ComSettingName(com);
    std::string value = SettingValue(name.c_str());
    if (value.empty()) continue;
    if (!ParseSetting(name.c_str(), value, settings[com], message)) return false;
    // The count goes up only for stdio ports, so the second one reaches 2 and is the one named in
    // the message.
    if (settings[com].kind == LineKind::kStdio && ++stdioPorts > 1) {
      message = name + "=" + value + ": stdio is already the line of another port";
      return false;
    }
  }
  return true;
}

}  // namespace

// Parses into locals that are dropped on return, so the port table stays untouched and a later
// SerialSetup reads the settings afresh.
bool SerialCheckSettings(std::string& message) {
  UartKind kind;
  std::array<PortSetting, kSerialPortCount> settings;
  return ReadSettings(kind, settings, message);
}

// SerialSetup clears the bound notes by one count and walks the ports by the other, so the two
// must agree.
static_assert(kComSettings == kSerialPortCount);

bool SerialSetup(std::string& message) {
  SerialPortsReset();
  for (int com = 0; com < kComSettings; ++com) ComNoteBound(com, false);
  PicSetup();

  // Every setting is checked before any line is opened or waited for.
  UartKind kind;
  std::array<PortSetting, kSerialPortCount> settings;
  // A failure here needs no clean-up, since no line has been opened yet.
  if (!ReadSettings(kind, settings, message)) return false;

  for (int com = 0; com < kSerialPortCount; ++com) {
    const PortSetting& s = settings[com];
    if (s.kind == LineKind::kNone) continue;
    std::string why;
    if (s.kind == LineKind::kTcpListen) {
      int listener = -1;
      if (!LineListenTcp(s.host, s.port, listener, why)) {
        message = ComSettingName(com) + ": " + why;
        SerialPortsReset();
        return false;
      }
      // Holds its own copy of the setting because the array ends with this function, while the
      // accept comes later. Ownership goes along with the connector, whose ReleasePending deletes
      // the object.
      auto* pending = new PendingListen{listener, s};
      SerialPortAttachDeferred(com, SerialLineConnector{AcceptPending, ReleasePending, pending}, kind,
                               s.baud != 0, s.baud);
      ComNoteBound(com, true);
      continue;
    }
    HostLine line{};
    if (!OpenLine(s, line, why)) {
      message = ComSettingName(com) + ": " + why;
      SerialPortsReset();
      return false;
    }
    SerialPortAttach(com, line, kind, s.baud != 0, s.baud);
    ComNoteBound(com, true);
  }
  // Comes after the loop, when it is settled which ports have a line.
  SerialPortClaimUnbound();
  return true;
}
