// The host side of a serial line: one record of function pointers that a TCP
// socket, an inherited descriptor, stdin/stdout, a real tty, the telnet wrapper
// and the in-memory test line each fill. The UART model sees only this record.
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// Modem status bits a line reports (same bit positions as the UART's MSR).
constexpr uint8_t kLineCts = 0x10;
constexpr uint8_t kLineDsr = 0x20;
constexpr uint8_t kLineRi = 0x40;
constexpr uint8_t kLineDcd = 0x80;

struct HostLine {
  // Queues bytes for the caller; returns how many were taken. Takes fewer
  // (possibly none) only while the bounded output buffer is full, which holds
  // the UART's transmitter. A line without carrier takes and discards all.
  std::size_t (*write)(void* context, const uint8_t* data, std::size_t size);
  // Copies up to `size` received bytes into `buffer`; returns the count.
  // Never blocks and makes no system call: the bytes were read by pump.
  std::size_t (*read)(void* context, uint8_t* buffer, std::size_t size);
  // DTR and RTS as the UART drives them. Dropping DTR on a socket or stdio
  // line hangs it up.
  void (*setModem)(void* context, bool dtr, bool rts);
  // kLineDcd | kLineCts | kLineDsr | kLineRi as last seen; cheap (cached).
  uint8_t (*modemStatus)(void* context);
  void (*sendBreak)(void* context);
  // Moves bytes between the host and the buffers: flushes output, reads input
  // with large non-blocking reads, refreshes the modem status. Called often;
  // the line itself limits how many system calls that makes.
  void (*pump)(void* context);
  // Adds the descriptors to wait on while idle (POLLIN while connected,
  // POLLOUT only while output is pending) and flushes pending output.
  void (*collectPollFds)(void* context, std::vector<pollfd>& fds);
  // Optional (may be null): the UART's bit rate and line control changed
  // (a tty follows them).
  void (*setFormat)(void* context, uint32_t baud, uint8_t lineControl);
  // Flushes what it can, closes the descriptors and frees the context.
  void (*close)(void* context);
  void* context;
};

inline bool LineIsOpen(const HostLine& line) { return line.context != nullptr; }
// Closes a line and clears the record (a cleared record is a closed line).
void LineClose(HostLine& line);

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
