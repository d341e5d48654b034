// Serial set-up at boot: the TESSRA_COMn and TESSRA_UART settings become host
// lines, UARTs on the I/O bus and machine devices. Parsing and wiring only;
// the lines and the UART model live in their own files.
#include "platform/serial_setup.h"

#include <fcntl.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/io_bus.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/pic_model.h"
#include "platform/settings.h"
#include "platform/uart_regs.h"

// COM5-8 follow the addresses and IRQ the common DOS multi-port drivers use
// for them (the same table the door's UART driver carries).
const SerialPortPlace kSerialPortPlaces[kSerialPortCount] = {
    {0x3F8, 4}, {0x2F8, 3}, {0x3E8, 4}, {0x2E8, 3},
    {0x4220, 3}, {0x4228, 3}, {0x5220, 3}, {0x5228, 3},
};

namespace {

enum class LineKind { kNone, kTcpListen, kTcpConnect, kFd, kStdio, kTty };

struct PortSetting {
  LineKind kind = LineKind::kNone;
  std::string host;
  uint16_t port = 0;
  int fd = -1;
  std::string device;
  bool telnet = false;
  uint32_t baud = 0;  // 0: unpaced
};

struct SerialPort {
  int com = 0;
  HostLine line{};
  Uart uart;
  int timerFd = -1;  // wakes the idle wait for the UART's own next event
};

std::array<SerialPort*, kSerialPortCount> gPorts{};

constexpr const char* kForms =
    "expected tcp-listen:[HOST:]PORT, tcp:HOST:PORT, fd:N, stdio, tty:DEVICE or none, "
    "optionally followed by ,telnet and ,baud=N";

std::string Lower(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ParseNumber(std::string_view text, long low, long high, long& value) {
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
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    s.host = std::string(text.substr(1, close - 1));
    portText = text.substr(close + 2);
  } else if (std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    s.host = std::string(text.substr(0, colon));
    portText = text.substr(colon + 1);
  }
  long port = 0;
  if (!ParseNumber(portText, 1, 65535, port)) return false;
  if (hostRequired && s.host.empty()) return false;
  s.port = static_cast<uint16_t>(port);
  return true;
}

bool ParseLine(std::string_view text, PortSetting& s) {
  std::string lower = Lower(text);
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
  std::string_view linePart = text.substr(0, comma);
  if (!ParseLine(linePart, s)) {
    message = std::string(name) + "=" + value + ": " + kForms;
    return false;
  }
  while (comma != std::string_view::npos) {
    text = text.substr(comma + 1);
    comma = text.find(',');
    std::string option = Lower(text.substr(0, comma));
    long baud = 0;
    if (option == "telnet") {
      s.telnet = true;
    } else if (option.starts_with("baud=") && ParseNumber(std::string_view(option).substr(5), 50, 115200, baud)) {
      s.baud = static_cast<uint32_t>(baud);
    } else {
      message = std::string(name) + "=" + value + ": unknown option \"" + option +
                "\" (expected telnet or baud=N with N from 50 to 115200)";
      return false;
    }
  }
  if (s.kind == LineKind::kNone && (s.telnet || s.baud != 0)) {
    message = std::string(name) + "=" + value + ": options need a line, not none";
    return false;
  }
  if (s.kind == LineKind::kFd && fcntl(s.fd, F_GETFD) < 0) {
    message = std::string(name) + "=" + value + ": descriptor " + std::to_string(s.fd) +
              " is not open";
    return false;
  }
  return true;
}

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
    case LineKind::kNone:
      return false;
  }
  if (!ok || !s.telnet) return ok;
  HostLine inner = line;
  return LineOpenTelnet(inner, line, message);
}

void PortAdvance(void* context) { UartAdvance(static_cast<SerialPort*>(context)->uart); }

void PortCollectPollFds(void* context, std::vector<pollfd>& fds) {
  SerialPort& p = *static_cast<SerialPort*>(context);
  if (LineIsOpen(p.line)) p.line.collectPollFds(p.line.context, fds);
  // With the real clock a byte finishing on a paced line or a FIFO timeout
  // must end the wait then, not at the next tick, and a wait right after the
  // program took a received byte must not block at all (a timer already due
  // ends it). The virtual clock never blocks.
  uint64_t atNs = 0;
  if (ClockIsVirtual()) return;
  if (UartTakeIdleWake(p.uart)) {
    atNs = 1;
  } else if (!UartNextEventNs(p.uart, atNs)) {
    return;
  }
  if (p.timerFd < 0) p.timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (p.timerFd < 0) return;
  itimerspec when{};
  atNs = std::max<uint64_t>(atNs, 1);
  when.it_value.tv_sec = static_cast<time_t>(atNs / 1'000'000'000ull);
  when.it_value.tv_nsec = static_cast<long>(atNs % 1'000'000'000ull);
  // Re-arming also clears an expiry nobody read.
  if (timerfd_settime(p.timerFd, TFD_TIMER_ABSTIME, &when, nullptr) == 0) {
    fds.push_back({p.timerFd, POLLIN, 0});
  }
}

void ClosePort(SerialPort& p) {
  LineClose(p.line);
  if (p.timerFd >= 0) close(p.timerFd);
  p.timerFd = -1;
}

void PortShutdown(void* context) { ClosePort(*static_cast<SerialPort*>(context)); }

// BIOS data area: COM base words at 0040:0000 and the count of serial ports
// in equipment word bits 9-11.
void WriteBiosComTable() {
  unsigned count = 0;
  for (int com = 0; com < 4; ++com) {
    uint16_t base = gPorts[com] != nullptr ? kSerialPortPlaces[com].base : 0;
    MemWriteW(kBdaSeg, static_cast<uint16_t>(kBdaComBase + 2 * com), base);
    if (base != 0) ++count;
  }
  uint16_t equipment = MemReadW(kBdaSeg, kBdaEquipment);
  equipment = static_cast<uint16_t>((equipment & ~0x0E00) | (count << 9));
  MemWriteW(kBdaSeg, kBdaEquipment, equipment);
}

Uart* Attach(int com, HostLine line, UartKind kind, bool paced, uint32_t baud) {
  if (com < 0 || com >= kSerialPortCount) {
    HostLine discard = line;
    LineClose(discard);
    return nullptr;
  }
  if (gPorts[com] != nullptr) {
    SerialPort* old = gPorts[com];
    ClosePort(*old);
    MachineRemoveDevice(old);
    delete old;
  }
  SerialPort* p = new SerialPort;
  p->com = com;
  p->line = line;
  gPorts[com] = p;
  const SerialPortPlace& place = kSerialPortPlaces[com];
  UartInit(p->uart, kind, &p->line, place.irq, paced, baud);
  IoClaim(place.base, kUartPortCount, UartIoDevice(p->uart));
  MachineAddDevice(MachineDevice{PortAdvance, PortCollectPollFds, PortShutdown, p});
  WriteBiosComTable();
  return &p->uart;
}

}  // namespace

bool SerialSettingUsesStdio() {
  for (int com = 1; com <= kSerialPortCount; ++com) {
    std::string name = "TESSRA_COM" + std::to_string(com);
    std::string value = Lower(SettingValue(name.c_str()));
    if (value == "stdio" || value.starts_with("stdio,")) return true;
  }
  return false;
}

HostLine* SerialPortLine(int com) {
  if (com < 0 || com >= kSerialPortCount || gPorts[com] == nullptr) return nullptr;
  return &gPorts[com]->line;
}

Uart* SerialPortUart(int com) {
  if (com < 0 || com >= kSerialPortCount || gPorts[com] == nullptr) return nullptr;
  return &gPorts[com]->uart;
}

Uart* SerialAttachForTest(int com, HostLine line, UartKind kind, bool paced, uint32_t baud) {
  return Attach(com, line, kind, paced, baud);
}

void SerialResetForTest() {
  for (SerialPort*& p : gPorts) {
    if (p == nullptr) continue;
    ClosePort(*p);
    IoRelease(kSerialPortPlaces[p->com].base, kUartPortCount);
    MachineRemoveDevice(p);
    delete p;
    p = nullptr;
  }
}

bool SerialSetup(std::string& message) {
  SerialResetForTest();
  PicSetup();

  std::string uartName;
  if (!SettingChoice("TESSRA_UART", "16550a", {"16550a", "16550", "16450", "8250b"}, uartName,
                     message)) {
    return false;
  }
  UartKind kind = UartKind::k16550A;
  (void)UartKindFromName(uartName, kind);

  // Every setting is checked before any line is opened or waited for.
  std::array<PortSetting, kSerialPortCount> settings;
  int stdioPorts = 0;
  for (int com = 0; com < kSerialPortCount; ++com) {
    std::string name = "TESSRA_COM" + std::to_string(com + 1);
    std::string value = SettingValue(name.c_str());
    if (value.empty()) continue;
    if (!ParseSetting(name.c_str(), value, settings[com], message)) return false;
    if (settings[com].kind == LineKind::kStdio && ++stdioPorts > 1) {
      message = name + "=" + value + ": stdio is already the line of another port";
      return false;
    }
  }

  for (int com = 0; com < kSerialPortCount; ++com) {
    const PortSetting& s = settings[com];
    if (s.kind == LineKind::kNone) continue;
    HostLine line{};
    std::string why;
    if (!OpenLine(s, line, why)) {
      message = "TESSRA_COM" + std::to_string(com + 1) + ": " + why;
      SerialResetForTest();
      return false;
    }
    Attach(com, line, kind, s.baud != 0, s.baud);
  }
  return true;
}
