// HandleSysopKey: the table from local key codes to the sysop's actions, and
// the short actions themselves (bar pages, time and level, flags, bell,
// garbage, hang-up, lockout, quit, clear, type and send a file). The chat,
// the file-name prompt and the DOS shell are in their own files.
#include "runtime/sysop_keys.h"

#include <algorithm>

#include "comm/timers.h"
#include "console/cursor.h"
#include "console/formatting.h"
#include "platform/dos/dos_files.h"
#include "platform/core/program.h"
#include "platform/devices/speaker.h"
#include "runtime/display_file.h"
#include "runtime/door_state.h"
#include "runtime/exit_handler.h"
#include "runtime/host_records.h"
#include "runtime/input.h"
#include "runtime/output.h"
#include "runtime/status_bar.h"
#include "runtime/status_notice.h"
#include "runtime/time_left.h"
#include "runtime/transfer_window.h"

namespace {

constexpr char kDiamond[] = "\x04";
constexpr uint8_t kVipMarkerColour = 138;   // blinking light green
constexpr uint8_t kKillMarkerColour = 140;  // blinking light red
constexpr int16_t kMinutesMax = 999;
constexpr uint16_t kLevelMax = 255;
constexpr uint16_t kLevelStep = 5;
constexpr uint16_t kSweepLowHz = 2000;
constexpr uint16_t kSweepHighHz = 4000;
constexpr uint16_t kQuitCountdownStepMs = 200;
constexpr uint8_t kFindFileAttrs = 0x27;  // read-only, hidden, system, archive
constexpr int32_t kSendNoticeMs = 2000;

bool BarOnPage(int page) { return door.barShown && door.barPage == page; }
PString DisplayFileDir() { return RecPString(door.boardConfig.bytes, kBcDisplayFileDir); }

// ---------------------------------------------------------------------------
// Bar pages.
void ShowPageOfKey(uint8_t& key) { ShowBarPage(key - kKeyF1 + 1); }  // F10 gives 10: removed

// ---------------------------------------------------------------------------
// Flags, bell and screen lines.
void ToggleVip(uint8_t&) {
  const bool set = RecU8(door.doorInfo.bytes, kDiVipFlag) == 0;
  RecSetU8(door.doorInfo.bytes, kDiVipFlag, set ? 1 : 0);
  if (BarOnPage(1)) {
    if (set) BarPutText(kVipMarkerColour, door.barBackColour, 78, 1, kDiamond);
    else BarPutText(door.barTextColour, door.barBackColour, 78, 1, " ");
  }
  Click();
}

void ToggleKill(uint8_t&) {
  const bool wasSet = RecU8(door.doorInfo.bytes, kDiKillFlag) != 0;
  RecSetU8(door.doorInfo.bytes, kDiKillFlag, wasSet ? 0 : 1);
  // Rising when the flag is cleared, falling when it is set; 1 Hz per ms.
  for (uint16_t step = 0; step <= kSweepHighHz - kSweepLowHz; ++step) {
    Sound(static_cast<uint16_t>(wasSet ? kSweepLowHz + step : kSweepHighHz - step));
    SpeakerDelayMs(1);
  }
  NoSound();
  if (BarOnPage(2)) {
    if (!wasSet) BarPutText(kKillMarkerColour, door.barBackColour, 62, 2, kDiamond);
    else BarPutText(door.barTextColour, door.barBackColour, 62, 2, " ");
  }
}

void RingCallerBell(uint8_t&) { DoorWrite("\x07"); }
void ToggleLines(uint8_t&) { ToggleScreenLines(); }

// ---------------------------------------------------------------------------
// Security level and time.
void SetLevel(uint16_t level) {
  RecSetU16(door.doorInfo.bytes, kDiSecurityLevel, level);
  if (BarOnPage(2))
    BarPutText(door.barHighlightColour, door.barBackColour, 7, 1, IntToStr(level, 3));
  Click();
}

void RaiseLevel(uint8_t&) {
  const uint32_t level = RecU16(door.doorInfo.bytes, kDiSecurityLevel) + kLevelStep;
  SetLevel(static_cast<uint16_t>(std::min<uint32_t>(level, kLevelMax)));
}

void LowerLevel(uint8_t&) {
  // A 16-bit unsigned difference: below 0 it wraps past 255 and becomes 0.
  const uint16_t level = static_cast<uint16_t>(RecU16(door.doorInfo.bytes, kDiSecurityLevel) - kLevelStep);
  SetLevel(level > kLevelMax ? 0 : level);
}

void ChangeMinutes(int delta) {
  // Adding stops at 999 and taking stops at 0; a time outside 0..999 from
  // the drop file is otherwise only stepped.
  const int stepped = door.minutesAllowed + delta;
  const int minutes = delta > 0 ? std::min(stepped, static_cast<int>(kMinutesMax)) : std::max(stepped, 0);
  door.minutesAllowed = static_cast<int16_t>(minutes);
  if (BarOnPage(2))
    BarPutText(door.barHighlightColour, door.barBackColour, 7, 2, IntToStr(MinutesLeft(), 3));
  Click();
}

void AddMinute(uint8_t&) { ChangeMinutes(1); }
void TakeMinute(uint8_t&) { ChangeMinutes(-1); }
void AddFiveMinutes(uint8_t&) { ChangeMinutes(5); }
void TakeFiveMinutes(uint8_t&) { ChangeMinutes(-5); }

// ---------------------------------------------------------------------------
// Actions on the call.
void Chat(uint8_t& key) {
  SysopChat();
  key = kKeyEsc;
}

void QuitDoor(uint8_t&) { SysopQuitDoor(); }
void HangUp(uint8_t&) { EndCall(); }

void SendGarbage(uint8_t&) {
  const uint32_t count = 8 + SysopRandom(15);
  for (uint32_t i = 0; i < count; ++i)
    DoorWrite(PString(1, static_cast<char>(33 + SysopRandom(222))));
}

void TypeFile(uint8_t&) {
  const PString name = PromptFileName(kTypeFilePrompt, true);
  if (!FileExists(name)) {
    if (!name.empty()) ShowBarNotice("File not found: " + name);
    return;
  }
  DoorNewLine();
  DisplayFile(name, true);
}

void CleanScreen(uint8_t&) { DoorClearScreen(); }
void JumpToDos(uint8_t&) { SysopJumpToDos(); }

// A file of that name, or at least one file the mask matches.
bool FileOrMaskExists(const PString& name) {
  if (name.empty()) return false;
  if (FileExists(name)) return true;
  DosSearchRec search;
  return DosFindFirst(name, kFindFileAttrs, search) == kDosOk;
}

// The sysop is told on the bar's rows how the send ended, for about 2 s;
// then rows 1 and 2 (or the bar) are as they were before the prompt.
void SendFile(uint8_t&) {
  const PString typed = PromptFileName(kSendFilePrompt, true);
  if (typed.empty()) return;
  const PString name = SendMaskFor(typed);
  if (!FileOrMaskExists(name)) {
    StatusNotice("File not found: " + std::string(typed), kSendNoticeMs);
    return;
  }
  std::string tooLong;
  if (!MaskNamesFit(name, tooLong)) {
    StatusNotice("Name longer than 79 characters, nothing sent: " + tooLong, kSendNoticeMs);
    return;
  }
  TransferSummary summary;
  ZmodemSendFiles(name, &summary);
  StatusNotice(TransferOutcomeText(summary), kSendNoticeMs);
}

void Lockout(uint8_t&) {
  RecSetU16(door.doorInfo.bytes, kDiSecurityLevel, 0);
  DisplayFile(DisplayFileDir() + "LOCKOUT", false);
  EndCall();
}

// ---------------------------------------------------------------------------
struct SysopKeyRow {
  uint8_t firstKey, lastKey;
  bool needsShift;  // without Shift the key is an ordinary key
  void (*action)(uint8_t& key);
};

constexpr SysopKeyRow kSysopKeys[] = {
    {kKeyF1, kKeyF10, false, ShowPageOfKey},
    {kKeyIns, kKeyIns, true, ToggleVip},
    {kKeyDel, kKeyDel, true, ToggleKill},
    {kKeyHome, kKeyHome, true, RingCallerBell},
    {kKeyEnd, kKeyEnd, true, ToggleLines},
    {kKeyPgUp, kKeyPgUp, true, RaiseLevel},
    {kKeyPgDn, kKeyPgDn, true, LowerLevel},
    {kKeyUp, kKeyUp, true, AddMinute},
    {kKeyDown, kKeyDown, true, TakeMinute},
    {kKeyRight, kKeyRight, true, AddFiveMinutes},
    {kKeyLeft, kKeyLeft, true, TakeFiveMinutes},
    {kKeyAltC, kKeyAltC, false, Chat},
    {kKeyAltQ, kKeyAltQ, false, QuitDoor},
    {kKeyAltH, kKeyAltH, false, HangUp},
    {kKeyAltG, kKeyAltG, false, SendGarbage},
    {kKeyAltT, kKeyAltT, false, TypeFile},
    {kKeyAltS, kKeyAltS, false, CleanScreen},
    {kKeyAltJ, kKeyAltJ, false, JumpToDos},
    {kKeyAltZ, kKeyAltZ, false, SendFile},
    {kKeyAltL, kKeyAltL, false, Lockout},
};

uint32_t gRandomState = 0;

}  // namespace

bool HandleSysopKey(uint8_t& key) {
  for (const SysopKeyRow& row : kSysopKeys) {
    if (key < row.firstKey || key > row.lastKey) continue;
    if (row.needsShift && !ShiftPressed()) return false;
    row.action(key);
    return true;
  }
  return false;
}

void SysopQuitDoor() {
  DoorSetColour(15, 0);
  DoorClearScreen();
  DoorWriteLn("\x07");
  DoorWriteLn("The Sysop is throwing you uut of the door!");
  DoorWriteLn("Standby as control returns to " + RecPString(door.boardConfig.bytes, kBcBoardName));
  for (int n = 5; n >= 1; --n) {
    DoorWrite(IntToStr(n, 0) + " ");
    DelayMs(kQuitCountdownStepMs);
  }
  DoorWrite("Poff!");
  Halt(1);
}

void SysopRandomSeed(uint32_t seed) { gRandomState = seed; }

uint32_t SysopRandom(uint32_t range) {
  // xorshift32; a zero state (never seeded) starts from the tick count.
  if (gRandomState == 0) gRandomState = static_cast<uint32_t>(TickCount()) | 1u;
  gRandomState ^= gRandomState << 13;
  gRandomState ^= gRandomState >> 17;
  gRandomState ^= gRandomState << 5;
  return range == 0 ? 0 : gRandomState % range;
}
