// The door's input rig for in-process tests: the output tests' fake port
// with a caller who types (a queue of received bytes, receive errors, DTR
// drops recorded), a booted BIOS with the virtual clock at a fixed evening,
// and helpers to run code that may end the program. Header only; the
// input and sysop-key tests share it.
#pragma once
#include <string>
#include <vector>

#include "comm/port.h"
#include "comm/timers.h"
#include "console/ansi_interpreter.h"
#include "platform/bios/bios_keyboard.h"
#include "platform/bios/bios_setup.h"
#include "platform/core/clock.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/core/program.h"
#include "platform/devices/speaker.h"
#include "platform/bios/text_console.h"
#include "platform/bios/video_bios.h"
#include "runtime/door_state.h"
#include "runtime/host_records.h"
#include "runtime/status_bar.h"
#include "tests/output/fake_port.h"

struct CallerKeys {
  std::string typed;         // bytes received and not yet taken
  int charReadyPolls = 0;    // PortCharReady calls
  bool errorOnNextByte = false;
  int inputFlushes = 0;
  // Scheduled input, in seconds since 21:00:00 (-1: none): the typed bytes
  // become visible then, and a local key is pressed then.
  int32_t typedAtSecs = -1;
  int32_t localKeyAtSecs = -1;
  uint16_t localKeyWord = 0;
  uint8_t localKeyShift = 0;
  // When each byte reached the caller, in seconds since 21:00:00.
  std::vector<int32_t> sentAtSecs;
};

inline CallerKeys callerKeys;
inline std::string doorStdOut;

inline int32_t SecondsSinceEvening();

namespace door_rig_detail {
inline bool CharReady(PortRec*) {
  ++callerKeys.charReadyPolls;
  const int32_t now = SecondsSinceEvening();
  if (callerKeys.localKeyAtSecs >= 0 && now >= callerKeys.localKeyAtSecs) {
    callerKeys.localKeyAtSecs = -1;
    if (callerKeys.localKeyShift != 0) BiosKeyboardPushWithShift(callerKeys.localKeyWord, callerKeys.localKeyShift);
    else BiosKeyboardPush(callerKeys.localKeyWord);
  }
  if (callerKeys.typedAtSecs >= 0 && now < callerKeys.typedAtSecs) return false;
  return !callerKeys.typed.empty();
}
inline void PutChar(PortRec*, uint8_t ch) {
  fakeLine.sent.push_back(static_cast<char>(ch));
  callerKeys.sentAtSecs.push_back(SecondsSinceEvening());
}
inline void GetChar(PortRec*, uint8_t& ch) {
  AsyncStatus = kAsyncOk;
  if (callerKeys.typed.empty()) {
    ch = kNoCharacter;
    AsyncStatus = kAsyncNoChar;
    return;
  }
  ch = static_cast<uint8_t>(callerKeys.typed.front());
  callerKeys.typed.erase(0, 1);
  if (callerKeys.errorOnNextByte) {
    callerKeys.errorOnNextByte = false;
    AsyncStatus = kAsyncOverrun;
  }
}
inline void FlushBuffers(PortRec*, bool flushIn, bool) {
  if (!flushIn) return;
  ++callerKeys.inputFlushes;
  callerKeys.typed.clear();
}
inline void SetModem(PortRec*, bool dtr, bool) { fakeLine.calls.push_back(dtr ? "dtr on" : "dtr off"); }
inline void CaptureStdOut(std::string_view text) { doorStdOut.append(text); }

// Keys typed ahead of the 15-key BIOS buffer go in as it empties, as a
// sysop typing would. A wait that finds nothing left to type is a test
// fault: it ends the program instead of hanging the test.
inline std::string typedAhead;
constexpr int32_t kHungTestSecs = 3600;
inline void FeedTypedKeys(void*) {
  if (SecondsSinceEvening() > kHungTestSecs) throw ProgramEnd{-2};
  while (!typedAhead.empty() && BiosKeyboardRoom() > 0) {
    BiosKeyboardPush(static_cast<uint8_t>(typedAhead.front()));
    typedAhead.erase(0, 1);
  }
}
}  // namespace door_rig_detail

// Local keys beyond what the BIOS buffer holds.
inline void TypeLocally(const std::string& keys) {
  door_rig_detail::typedAhead += keys;
  door_rig_detail::FeedTypedKeys(nullptr);
}

// 21:00:00 on Tuesday 22 December 2026.
constexpr uint32_t kEveningTick = 75600u * 1675u / 92u + 1u;

// A remote ANSI call on the fake port with 60 minutes from 21:00.
inline void BootDoorRig() {
  MachineReset();
  ProgramReset();
  DoorStateReset();
  ClockUseVirtual(2026, 12, 22, kEveningTick);
  BiosSetup();
  VideoInstall(VideoAdapter::vga);
  KeyboardSetup();
  AnsiStateReset();
  SpeakerReset();
  TimersReset();
  barMarkOn = false;
  InstallFakePort();
  callerKeys = CallerKeys{};
  PortDriverTable.portCharReady = door_rig_detail::CharReady;
  PortDriverTable.portGetChar = door_rig_detail::GetChar;
  PortDriverTable.portFlushBuffers = door_rig_detail::FlushBuffers;
  PortDriverTable.portSetModem = door_rig_detail::SetModem;
  PortDriverTable.portPutChar = door_rig_detail::PutChar;
  door_rig_detail::typedAhead.clear();
  MachineAddDevice(MachineDevice{door_rig_detail::FeedTypedKeys, nullptr, nullptr, &door_rig_detail::typedAhead});
  doorStdOut.clear();
  SetStdOutWriter(door_rig_detail::CaptureStdOut);
  door.ansiEnabled = true;
  door.minutesAllowed = 60;
  door.callStartHour = 21;
  door.callStartMinute = 0;
}

inline void PushLocalKeys(const std::string& keys) {
  for (char k : keys) BiosKeyboardPush(static_cast<uint8_t>(k));
}
// An extended key: character 0 and its scan code.
inline void PushScanKey(uint8_t scan, uint8_t shiftFlags = 0) {
  if (shiftFlags != 0) BiosKeyboardPushWithShift(static_cast<uint16_t>(scan << 8), shiftFlags);
  else BiosKeyboardPush(static_cast<uint16_t>(scan << 8));
}

// Runs an action that may end the program: its exit code, or -1 when it returned.
template <typename Fn>
int ExitCodeOf(Fn action) {
  try {
    action();
  } catch (const ProgramEnd& end) {
    return end.exitCode;
  }
  return -1;
}

// Seconds since 21:00:00 on the virtual clock.
inline int32_t SecondsSinceEvening() {
  ClockDateTime now = ClockNow();
  return (now.hour - 21) * 3600 + now.minute * 60 + now.second;
}

// The local screen: characters of a screen line (1-based), and a cell's attribute.
inline std::string ScreenLine(int line, int from = 1, int to = 80) {
  std::string s;
  for (int c = from; c <= to; ++c)
    s += static_cast<char>(MemReadB(VideoSegment(), static_cast<uint16_t>(((line - 1) * 80 + c - 1) * 2)));
  return s;
}
inline uint8_t ScreenAttr(int column, int line) {
  return MemReadB(VideoSegment(), static_cast<uint16_t>(((line - 1) * 80 + column - 1) * 2 + 1));
}
