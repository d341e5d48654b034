// What the door and tessra-attach say to each other on the console socket:
// messages of a type byte, a 32-bit little-endian length and the payload.
// The door sends the screen as the BIOS holds it (the video bytes of the
// BIOS data area and the visible cells); the sysop's side sends keys already
// decoded to BIOS char/scan words. While the sysop's shell runs on a
// terminal of the door's, its bytes pass unchanged both ways instead, between
// a shell-begin and a shell-end message. Layout only; no I/O here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum ConsoleMessage : uint8_t {
  kConsoleScreen = 'S',     // door: ConsoleScreenHeader, then the BIOS video bytes, then cells
  kConsoleBell = 'B',       // door: ring the sysop's bell
  kConsoleEnded = 'E',      // door: the door has ended (payload: a text)
  kConsoleTakenOver = 'T',  // door: another sysop attached; this one is let go
  kConsoleRefused = 'R',    // door: this user may not attach (payload: a text)
  kConsoleKey = 'K',        // sysop: u16 char/scan word, u8 shift flags
  // The sysop's shell. Begin: the shell has the console now (no payload; a
  // sysop attaching while it runs gets it too, then the shell's latest
  // output). Output: bytes the shell wrote to its terminal, for the sysop's
  // terminal as they are. End: the shell has ended (no payload); screens
  // follow again, the next one whole.
  kConsoleShellBegin = 'H',   // door
  kConsoleShellOutput = 'O',  // door: the bytes
  kConsoleShellEnd = 'h',     // door
  kConsoleShellInput = 'I',   // sysop: bytes typed for the shell, as the terminal sent them
  // The sysop's terminal size (u16 rows, u16 columns), sent on attaching and
  // whenever it changes; the shell's terminal follows it.
  kConsoleSize = 'Z',
};

constexpr std::size_t kConsoleHeaderSize = 5;
constexpr std::size_t kConsoleMaxPayload = 64 * 1024;

// The BIOS data area bytes the screen painter reads: video mode (0049h)
// through the EGA information (0088h), cursor positions and shape included.
constexpr uint16_t kConsoleBdaFirst = 0x49;
constexpr uint16_t kConsoleBdaCount = 0x89 - 0x49;

// Screen payload: the segment and offset the cells came from (so the other
// side puts them back at the same place), then kConsoleBdaCount BIOS bytes,
// then the cells as char/attribute words in screen order.
constexpr std::size_t kConsoleScreenFixed = 4 + kConsoleBdaCount;

inline void ConsoleAppendHeader(std::string& out, ConsoleMessage type, std::size_t length) {
  out += static_cast<char>(type);
  for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xFF);
}

inline uint32_t ConsoleLength(const uint8_t* header) {
  return static_cast<uint32_t>(header[1] | (header[2] << 8) | (header[3] << 16)) |
         (static_cast<uint32_t>(header[4]) << 24);
}

inline void ConsoleAppendWord(std::string& out, uint16_t w) {
  out += static_cast<char>(w & 0xFF);
  out += static_cast<char>(w >> 8);
}
