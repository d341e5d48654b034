// Key input from both sides and the idle loop in which every wait of the
// door happens. Not the hot-key actions (sysop_keys.cpp) and not the time
// arithmetic (time_left.cpp).
#include "runtime/input.h"

#include "comm/port.h"
#include "comm/timers.h"
#include "console/formatting.h"
#include "platform/core/call_status.h"
#include "platform/core/cpu.h"
#include "platform/core/program.h"
#include "runtime/door_state.h"
#include "runtime/exit_handler.h"
#include "runtime/output.h"
#include "runtime/time_left.h"
#include "runtime/time_slice.h"

namespace {

constexpr char kNoCarrierMessage[] = "No carrier..., Exiting with error level 99.";
constexpr char kEsc = '\x1b';

bool LocalKeyWaiting() {
  CpuRegs r;
  r.ax = 0x0100;
  r.flags = kFlagZero;  // stays set when no keyboard handler answers
  CpuIntr(0x16, r);
  return (r.flags & kFlagZero) == 0;
}

// Scan code of an extended key (character 0) to its key code.
uint8_t MapScanCode(uint8_t s) {
  if (s == 15 || (s >= 16 && s <= 25) || (s >= 30 && s <= 38) || (s >= 44 && s <= 50) ||
      (s >= 59 && s <= 68) || (s >= 71 && s <= 73) || s == 75 || s == 77 || (s >= 79 && s <= 127))
    return static_cast<uint8_t>(s + 128);
  if (s >= 128 && s <= 140) return static_cast<uint8_t>(s + 6);
  return s;
}

// The caller's cursor sequence letter (either case) to its key code; any
// other character stands for itself.
uint8_t MapCursorLetter(uint8_t k) {
  switch (k) {
    case 'A': case 'a': return kKeyUp;
    case 'B': case 'b': return kKeyDown;
    case 'C': case 'c': return kKeyRight;
    case 'D': case 'd': return kKeyLeft;
    case 'H': case 'h': return kKeyHome;
    case 'K': case 'k': return kKeyEnd;
    default: return k;
  }
}

PString DisplayFileDir() { return RecPString(door.boardConfig.bytes, kBcDisplayFileDir); }

// Up one line, two bells, the text on that line, then down one line and
// back left by the text's length: the caller's cursor ends where it was. The
// moves go out whatever the caller's ANSI setting.
void WriteWarning(const PString& text) {
  DoorWrite(PString{kEsc} + "[1A");
  DoorWrite("\x07\x07");
  DoorWrite(text + kEsc + "[1B" + kEsc + "[" +
            IntToStr(static_cast<int32_t>(text.size()), 0) + "D");
}

[[noreturn]] void EndForLostCarrier() {
  StdOutWriteLn(kNoCarrierMessage);
  Halt(99);
}

// The checks that run in every pass of the idle loop after the input step.
void InactivityWarning() {
  if (door.inactivityWarned) return;
  if (ElapsedSecs(door.inactivityTimer) < door.inactivityWarning) return;
  door.inactivityWarned = true;
  const int32_t leftSecs = static_cast<int32_t>(door.inactivityTimeout) - door.inactivityWarning;
  WriteWarning("Warning: Inactivity timeout in " + IntToStr(leftSecs, 0) + " sec.");
}

void TimeLimit() {
  const int16_t left = MinutesLeft();
  CallStatusSetMinutesLeft(left);  // for the sysop's list of nodes
  if (!door.timeLimitOn) return;
  // Equality on purpose: a time already below 0 does not end the call.
  if (left == 2 && !door.timeWarned) {
    door.timeWarned = true;
    WriteWarning(kTimeWarningText);
  } else if (left == 0) {
    DoorSetColour(7, 0);
    DoorNewLine();
    DoorWrite(kTimeExpiredText);
    EndCall();
  }
}

void InactivityTimeout() {
  if (ElapsedSecs(door.inactivityTimer) < door.inactivityTimeout) return;
  idleHandlers.showFile(DisplayFileDir() + "TIMEOUT", false);
  DoorNewLine();
  door.pipeCodesOn = true;
  DoorWrite("|07Tessra: Inactivity occured at " + TimeStr('E'));
  DoorWrite(" on " + DateStr('L') + ".");
  EndCall();
}

}  // namespace

uint8_t ReadLocalKey() {
  CpuRegs r;
  r.ax = 0x0000;
  CpuIntr(0x16, r);
  uint8_t ch = RegLo(r.ax);
  if (ch != 0) return ch;
  return MapScanCode(RegHi(r.ax));
}

void ReadRemoteKey(uint8_t& key) {
  PortRec* port = door.comPort;
  // The transmitter test, as the door has always made it before taking a
  // byte. The wait gives up where DoorSendChar's does (no driver, or a lost
  // carrier, which the idle loop then reports), so it cannot hang the door.
  while (true) {
    AsyncStatus = kAsyncOk;
    if (PortTransReady(port)) break;
    if (port == nullptr || AsyncStatus == kAsyncNoDriver) break;
    if (door.carrierCheck && !PortCarrier(port)) break;
    ReleaseTimeSlice();
  }
  PortGetChar(port, key);
  if (AsyncStatus != kAsyncOk) PortFlushIn(port);
}

bool DoorKeyAvailable() {
  if (LocalKeyWaiting()) return true;
  return !door.localMode && PortCharReady(door.comPort);
}

namespace {

// One wait with its own inactivity period. Returns false when a local key
// was a hot-key that has been dealt with: the wait then starts anew.
bool WaitPeriod(uint8_t& key) {
  key = 0;
  door.waitingForKey = true;
  NewTimerSecs(door.inactivityTimer, door.inactivityTimeout);
  door.inactivityWarned = false;
  while (true) {
    if (!door.localMode && door.carrierCheck && !PortCarrier(door.comPort)) EndForLostCarrier();

    // One key per pass, the local keyboard first.
    if (LocalKeyWaiting()) {
      key = ReadLocalKey();
      door.waitingForKey = false;
      if (!door.sysopKeysOff && idleHandlers.sysopKey(key)) return false;
    } else if (!door.localMode && PortCharReady(door.comPort)) {
      ReadRemoteKey(key);
    }
    if (key != 0) CallStatusNoteKey();

    ReleaseTimeSlice();

    // These run also in the pass in which a key came.
    InactivityWarning();
    TimeLimit();
    InactivityTimeout();

    if (key != 0) return true;
  }
}

}  // namespace

uint8_t WaitForKey() {
  uint8_t key = 0;
  while (!WaitPeriod(key)) {
  }
  return key;
}

namespace {

bool RemoteKeyAvailable() { return !door.localMode && PortCharReady(door.comPort); }

}  // namespace

// Only the caller sends ESC "[" sequences (the local keyboard's keys come as
// scan codes), and a sequence is made of the caller's bytes alone: a local
// Esc is a key of its own, and a local key that comes while a caller's
// sequence waits for its letter is the sysop's key, returned as it is (the
// caller's unfinished sequence is dropped). So the caller can never take
// the sysop's keys, the Esc that ends a chat included.
uint8_t DoorReadKey() {
  uint8_t k = WaitForKey();
  if (k != kKeyEsc || !door.waitingForKey) return k;
  // A plain count, not a time: the rest of a sequence sent in one piece is
  // there at once, and a lone ESC is not held up long.
  int polls = kEscapeSequencePolls;
  while (--polls > 0 && !RemoteKeyAvailable()) {
  }
  if (!RemoteKeyAvailable()) return kKeyEsc;
  ReadRemoteKey(k);
  if (k != '[') return k;
  k = WaitForKey();
  if (!door.waitingForKey) return k;
  return MapCursorLetter(k);
}

void FlushInput() {
  while (LocalKeyWaiting()) ReadLocalKey();
  if (!door.localMode) PortFlushIn(door.comPort);
}
