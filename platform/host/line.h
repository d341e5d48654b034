// The host lines behind the HostLine record (devices/host_line.h): openers
// for a TCP socket, an inherited descriptor, stdin/stdout, a real tty, the
// telnet wrapper and the in-memory test line.
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/devices/host_line.h"

// Size limits shared by the descriptor lines. What the door has sent and the
// caller has not yet been handed stays small: a program that answers what it
// receives (a ZModem receiver asking for a position) is heard after a few
// tens of kilobytes, not after everything a kernel buffer could hold.
constexpr std::size_t kLineOutputLimit = 16 * 1024;  // bytes buffered for output
constexpr std::size_t kLineFlushAt = 16 * 1024;      // flush at once above this
constexpr std::size_t kLineReadChunk = 16 * 1024;    // bytes per read()
// Bytes the kernel may hold unsent for a line (SIOCOUTQ on a socket,
// TIOCOUTQ on a tty), and the send buffer asked for on a socket, so that
// the kernel's own wake-up for room keeps within that bound.
constexpr std::size_t kLineKernelQueueLimit = 48 * 1024;
constexpr int kLineSocketSendBuffer = 16 * 1024;

// Each opener fills `line` and returns true, or returns false with a message.
// tcp-listen waits (blocking) for one caller; nothing goes to stdout.
bool LineOpenTcpListen(const std::string& host, uint16_t port, HostLine& line,
                       std::string& message);
// The same in two steps: the socket listens (a port in use fails here), and
// later the one caller is accepted (blocking), which closes the listener.
bool LineListenTcp(const std::string& host, uint16_t port, int& listener, std::string& message);
bool LineAcceptTcp(int listener, HostLine& line, std::string& message);
bool LineOpenTcpConnect(const std::string& host, uint16_t port, HostLine& line,
                        std::string& message);
// An inherited socket, pipe or tty; closed when the line closes.
bool LineOpenFd(int fd, HostLine& line, std::string& message);
// stdin is read, stdout written; a terminal on stdin is put in raw mode and
// restored on close.
bool LineOpenStdio(HostLine& line, std::string& message);
// A real serial device: raw termios, DTR/RTS via modem ioctls.
bool LineOpenTty(const std::string& device, HostLine& line, std::string& message);
// For a wrapper line (telnet, utf8): hands `inner` what it takes of
// `pending`; the rest stays for the next try.
void LinePushPending(HostLine& inner, std::vector<uint8_t>& pending);
// For a wrapper line: whether the line below has work now.
inline bool LineInnerHasWork(const HostLine& inner) {
  return inner.hasWork != nullptr && inner.hasWork(inner.context);
}
// For a wrapper that lends the UART a window onto its staging array `raw`
// of `rawSize` bytes, encoded at its next call: lets the window hold `most`
// bytes in all, what it holds already counted.
inline void LineWindowAllow(HostLineWindow& window, const uint8_t* raw, std::size_t rawSize, std::size_t most) {
  const std::size_t limit = most < rawSize ? most : rawSize;
  const auto staged = static_cast<std::size_t>(window.at - raw);
  window.end = window.at + (limit > staged ? limit - staged : 0);
}
// For a wrapper's close: hands `pending` to `inner` as fast as the caller
// takes it, while the caller is there, for at most five seconds.
void LineHandOverBeforeClose(HostLine& inner, std::vector<uint8_t>& pending);

// Wraps `inner` (taken over) in the telnet protocol. With `askTerminalType`
// the client is asked for its TERMINAL-TYPE (DO, then SB SEND).
bool LineOpenTelnet(HostLine inner, HostLine& line, std::string& message,
                    bool askTerminalType = false);

// What a line has learnt of the caller's terminal type.
enum class LineTerminalType { kPending, kKnown, kNone };
// The terminal type a telnet line's client announced (`context` of a line
// opened by LineOpenTelnet with askTerminalType); kNone when it refused or
// was not asked.
LineTerminalType LineTelnetTerminalType(void* context, std::string& name);

// The `utf8` option: a caller whose terminal speaks UTF-8 instead of code
// page 437. The program's bytes 80..FF leave as UTF-8 and ESC[2J also homes
// the cursor; the caller's UTF-8 arrives as CP437 bytes. While a ZModem
// session runs the line passes bytes unchanged both ways.
struct Utf8LineSetup {
  // Translate only when the terminal type asks for it: not for a BBS
  // terminal (Utf8TerminalTypeIsCp437), not when none comes. Output is held
  // until the type is known, at most `decideWithinMs`.
  bool automatic = false;
  LineTerminalType (*terminalType)(void* context, std::string& name) = nullptr;
  void* terminalTypeContext = nullptr;
  uint32_t decideWithinMs = 2000;
  // A ZModem session that passes nothing either way this long has ended.
  uint32_t transferSilenceMs = 10000;
  uint64_t (*nowNs)() = nullptr;  // tests: their own clock; else CLOCK_MONOTONIC
};
// Wraps `inner` (taken over).
bool LineOpenUtf8(HostLine inner, const Utf8LineSetup& setup, HostLine& line, std::string& message);
// True for the terminal types of BBS terminals, which expect code page 437
// (ANSI, ANSI-BBS, PCANSI, SyncTERM ...); letter case does not matter.
bool Utf8TerminalTypeIsCp437(const std::string& name);

// The descriptor line behind tcp, fd, stdio and tty. A socket is driven with
// MSG_DONTWAIT and keeps its flags (it may be shared with the host BBS); any
// other descriptor is made non-blocking and gets its flags back on close.
struct FdLineHooks {  // each may be null; a tty fills them
  uint8_t (*readModem)(void* context);  // real DCD/CTS/DSR/RI
  void (*writeModem)(void* context, bool dtr, bool rts);
  void (*sendBreak)(void* context);
  void (*setFormat)(void* context, uint32_t baud, uint8_t lineControl);
  void (*release)(void* context);  // restores the device, frees the context
  void* context;
};
struct FdLineSetup {
  int readFd = -1, writeFd = -1;  // may be the same descriptor
  bool hangUpOnDtrDrop = true;    // sockets, pipes, stdio (not a tty)
  bool nullOnHangUp = false;      // stdio: /dev/null takes the descriptors' place
  // A socket of the door's own (tcp, tcp-listen): at the end of the call the
  // sending side is shut down and the caller's input read and dropped until
  // the caller has everything (a socket shared with the host BBS is only
  // closed: the BBS may go on with its caller).
  bool lingerOnClose = false;
  FdLineHooks hooks{};
};
// Takes over the descriptors (closed with the line).
bool LineOpenDescriptors(const FdLineSetup& setup, HostLine& line, std::string& message);

// The in-memory test line: tests push input, read captured output and set the
// modem status directly. The record stays owned by the line.
struct MemoryLine {
  std::deque<uint8_t> input;       // bytes the caller "sent", read by the UART
  std::vector<uint8_t> output;     // bytes the UART sent
  std::size_t outputLimit = 1 << 20;  // write takes bytes only up to this size
  uint8_t status = kLineDcd | kLineCts | kLineDsr;
  bool dtr = true, rts = true;
  bool hangUpOnDtrDrop = false;    // behave as a socket: DTR drop closes
  bool hungUp = false;
  unsigned breakCount = 0;
  unsigned setFormatCount = 0;
  uint32_t baud = 0;
  uint8_t lineControl = 0;
};
// Fills `line`; the returned record lives until the line is closed.
MemoryLine* LineOpenMemory(HostLine& line);
