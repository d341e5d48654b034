// The door's input: one stream of key codes merged from the local keyboard
// (the sysop) and the port (the caller), the idle loop that waits for a key
// with its carrier, time-limit and inactivity checks. The sysop's hot-keys
// themselves are in sysop_keys.h, the time-slice release in time_slice.h.
#pragma once
#include <cstdint>

#include "platform/core/pstring.h"

// Key codes of extended keys; the caller's ANSI cursor keys map to the same.
constexpr uint8_t kKeyF1 = 187;  // F1..F10 are 187..196
constexpr uint8_t kKeyF10 = 196;
constexpr uint8_t kKeyHome = 199;
constexpr uint8_t kKeyUp = 200;
constexpr uint8_t kKeyPgUp = 201;
constexpr uint8_t kKeyLeft = 203;
constexpr uint8_t kKeyRight = 205;
constexpr uint8_t kKeyEnd = 207;
constexpr uint8_t kKeyDown = 208;
constexpr uint8_t kKeyPgDn = 209;
constexpr uint8_t kKeyIns = 210;
constexpr uint8_t kKeyDel = 211;
constexpr uint8_t kKeyEsc = 27;

// Polls of DoorKeyAvailable after an ESC before it counts as a key alone.
constexpr int kEscapeSequencePolls = 2000;

// What the idle loop hands to the rooms above it: every local key goes to
// the sysop's hot-keys first (true when it was one and has been dealt
// with), and an inactivity time-out shows the TIMEOUT screen. Those rooms
// wait for keys through this loop in turn (a chat, a paged file, a prompt),
// so the loop reaches them through this table, which runtime_init.cpp fills
// with HandleSysopKey and DisplayFile.
struct IdleHandlers {
  bool (*sysopKey)(uint8_t& key);
  void (*showFile)(const PString& name, bool paging);
};
extern IdleHandlers idleHandlers;

// One key from either side, with the caller's ESC "[" cursor sequences
// turned into key codes. The operation door programs call.
uint8_t DoorReadKey();
// One raw key from either side (never 0), running the idle loop meanwhile:
// carrier, local hot-keys, time-slice release, inactivity and time limit.
uint8_t WaitForKey();
// A local key is waiting, or (unless local) the port has a byte.
bool DoorKeyAvailable();
// Reads one local key (waiting for it) and maps an extended key by its scan
// code to 128..255.
uint8_t ReadLocalKey();
// Takes one received byte from the port; a receive error flushes the
// port's input, and the byte taken is still returned.
void ReadRemoteKey(uint8_t& key);
// Discards every waiting local key, then (unless local) the port's input.
void FlushInput();

// The warning texts of the idle loop, as the caller sees them.
constexpr char kTimeWarningText[] = "Warning: Less then 2 minutes remaining for this call.";
constexpr char kTimeExpiredText[] = "Your time limit has expired, please call back tomorrow.";
