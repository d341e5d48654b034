// DoorState: the runtime's one global record of the call. The settings have
// compiled-in defaults a door program may change before DoorStartup; the
// call data start zeroed and are filled at start-up.
#pragma once
#include <cstdint>

#include "comm/timers.h"
#include "platform/core/pstring.h"
#include "platform/dos/dos_files.h"
#include "runtime/host_records.h"

struct PortRec;
struct ModemRec;

struct DoorState {
  // Settings and flags.
  uint8_t nodeNumber = 0;
  uint8_t firstSwitchParam = 1;
  uint8_t barTextColour = 0;
  uint8_t barHighlightColour = 4;
  uint8_t barBackColour = 15;
  uint8_t barPage = 0;
  bool barShown = false;
  bool mciCodesOn = true;
  bool pipeCodesOn = true;
  bool atColourCodesOn = true;
  PString bbsHomeDir;   // capacity 79, ends in a backslash when set
  PString msgBaseDir;   // capacity 79
  PString aboutTitle;
  bool doorInfoLoaded = false;
  bool sysopKeysOff = false;
  bool boardConfigLoaded = false;
  bool timeLimitOn = true;
  bool extendedLines = false;
  bool monoDisplay = false;
  bool ansiEnabled = false;
  bool localMode = true;
  bool localSwitch = false;  // the L switch was given
  bool carrierCheck = true;
  bool quietMode = false;
  bool waitingForKey = false;
  bool reportRuntimeErrors = true;
  // While set, output that finds the carrier gone goes on to the local
  // screen alone instead of ending the program with 99 (the exit handler's
  // report of a failed write-back, whose number must reach the host BBS).
  bool carrierLossGoesLocal = false;
  uint16_t inactivityTimeout = 180;
  uint16_t inactivityWarning = 120;
  PString clearScreenSequence = "\x1b[2J";  // capacity 11
  uint16_t portInBufferSize = 5000;
  uint16_t portOutBufferSize = 5000;
  bool directVideo = true;

  // Call data and working state.
  DoorInfo doorInfo;
  BoardConfig boardConfig;
  ConferenceRec confRecord;
  int16_t minutesAllowed = 0;
  uint16_t callStartHour = 0;
  uint16_t callStartMinute = 0;
  uint8_t lastIoResult = 0;
  uint8_t savedTextAttr = 0;
  uint16_t savedVideoMode = 0;  // the console's full mode, 8x8 font flag included
  PString doorInfoFile;     // names the host files stay bound to
  PString boardConfigFile;
  // The host files as read: the write-back goes to these files only, never
  // to one put in their place during the call.
  DosFileId doorInfoFileId;
  DosFileId boardConfigFileId;
  PortRec* comPort = nullptr;
  bool uartInUse = true;
  ModemRec* modem = nullptr;
  void (*previousExitHandler)() = nullptr;
  bool timeWarned = false;
  bool inactivityWarned = false;
  EventTimer inactivityTimer;  // restarted by every wait for a key
  uint8_t savedCursorX = 0, savedCursorY = 0, savedAttr = 0;
};

extern DoorState door;

// Puts DoorState back to its defaults (tests).
void DoorStateReset();
