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

// Size limits shared by the descriptor lines.
constexpr std::size_t kLineOutputLimit = 64 * 1024;  // bytes buffered for output
constexpr std::size_t kLineFlushAt = 8 * 1024;       // flush at once above this
constexpr std::size_t kLineReadChunk = 16 * 1024;    // bytes per read()

// Each opener fills `line` and returns true, or returns false with a message.
// tcp-listen waits (blocking) for one caller; nothing goes to stdout.
bool LineOpenTcpListen(const std::string& host, uint16_t port, HostLine& line,
                       std::string& message);
bool LineOpenTcpConnect(const std::string& host, uint16_t port, HostLine& line,
                        std::string& message);
// An inherited socket, pipe or tty; closed when the line closes.
bool LineOpenFd(int fd, HostLine& line, std::string& message);
// stdin is read, stdout written; a terminal on stdin is put in raw mode and
// restored on close.
bool LineOpenStdio(HostLine& line, std::string& message);
// A real serial device: raw termios, DTR/RTS via modem ioctls.
bool LineOpenTty(const std::string& device, HostLine& line, std::string& message);
// Wraps `inner` (taken over) in the telnet protocol.
bool LineOpenTelnet(HostLine inner, HostLine& line, std::string& message);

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
