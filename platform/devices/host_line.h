// The host side of a serial line as the device models see it: one record of
// function pointers that each kind of host line fills (the openers are in
// host/line.h). The UART model knows nothing else of the host.
#pragma once
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Modem status bits a line reports (same bit positions as the UART's MSR).
constexpr uint8_t kLineCts = 0x10;
constexpr uint8_t kLineDsr = 0x20;
constexpr uint8_t kLineRi = 0x40;
constexpr uint8_t kLineDcd = 0x80;

// Room in a line's output buffer that a device may fill itself instead of
// calling write: bytes go at `at`, up to `end`, and the device moves `at` on.
// Filling it is exactly what write would do with those bytes, nothing more
// falling due (a flush); the line sets it anew in each of its own calls, and
// leaves it empty while write would do anything else with them.
struct HostLineWindow {
  uint8_t* at = nullptr;
  uint8_t* end = nullptr;
};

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
  // Optional (may be null), asked once in every idle wait: true while input
  // the line holds is being taken by its reader, so that the wait does not
  // block between two helpings. Input that nobody has taken since the last
  // wait (a program that does not read the port) is no reason to stay awake.
  bool (*hasWork)(void* context) = nullptr;
  // Optional (may be null): the output window above, owned by the line.
  HostLineWindow* window = nullptr;
};

// Takes `size` bytes through the line's window when they fit there; false
// (nothing taken) when they do not.
inline bool LineWindowTake(const HostLine& line, const uint8_t* data, std::size_t size) {
  HostLineWindow* w = line.window;
  if (w == nullptr) return false;
  uint8_t* at = w->at;
  if (size > static_cast<std::size_t>(w->end - at)) return false;
  if (size == 16) {
    std::memcpy(at, data, 16);  // a full FIFO load: one move, not a library call
  } else if (size >= 8 && size < 16) {
    std::memcpy(at, data, 8);
    std::memcpy(at + size - 8, data + size - 8, 8);
  } else {
    std::memcpy(at, data, size);
  }
  w->at = at + size;
  return true;
}

inline bool LineIsOpen(const HostLine& line) { return line.context != nullptr; }
// Closes a line and clears the record (a cleared record is a closed line).
inline void LineClose(HostLine& line) {
  if (line.context != nullptr && line.close != nullptr) line.close(line.context);
  line = HostLine{};
}
