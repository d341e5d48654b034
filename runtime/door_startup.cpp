// DoorStartup in its order, the host BBS home directory, the two host file
// readers, the default colour strings and OpenDoorPort. The switches are in
// switches.cpp, the open-with-retries and record reading in host_files.cpp.
#include "runtime/door_startup.h"

#include <cstring>
#include <string>
#include <vector>

#include "console/formatting.h"
#include "console/shared_text_file.h"
#include "platform/core/call_status.h"
#include "platform/core/clock.h"
#include "platform/dos/dos_env.h"
#include "platform/core/program.h"
#include "platform/bios/text_console.h"
#include "platform/boot/com_setting.h"
#include "platform/core/memory.h"
#include "runtime/door_state.h"
#include "runtime/error_report.h"
#include "runtime/exit_handler.h"
#include "runtime/host_files.h"
#include "runtime/switches.h"
#include "comm/fossil_driver.h"
#include "comm/modem.h"
#include "comm/port.h"
#include "comm/uart_driver.h"

namespace {

constexpr std::size_t kHomeDirMax = 79;

enum class HostFileRead { whole, missing, unopenable, shortRecord };

// Reads the first record of a host file into `record` through a read-only
// open (write access is taken only for the write-back at exit). A file that
// holds less than one record is not used: `record` is left alone, so the
// file is never written back and stays as it was.
HostFileRead ReadHostFile(const PString& name, uint8_t* record, uint32_t size, uint32_t& got,
                          DosFileId& id) {
  got = 0;
  if (!FileExists(name)) return HostFileRead::missing;
  DosHandle handle = 0;
  if (!OpenHostFile(name, handle)) return HostFileRead::unopenable;
  if (DosGetFileId(handle, id) != kDosOk) {
    // Without its identity the write-back could not tell this file from one
    // put in its place: such a file is not used.
    DosClose(handle);
    return HostFileRead::unopenable;
  }
  std::vector<uint8_t> image(size);
  ReadRecord(handle, 0, image.data(), size, &got);
  DosClose(handle);
  if (got < size) {
    DosReleaseFileId(id);
    return HostFileRead::shortRecord;
  }
  std::memcpy(record, image.data(), size);
  return HostFileRead::whole;
}

// What could not be read, for the sysop; empty when the file was read.
PString HostFileProblem(HostFileRead result, const char* what, const PString& name, uint32_t got,
                        uint32_t size) {
  switch (result) {
    case HostFileRead::whole:
      return PString();
    case HostFileRead::missing:
      return PString("The ") + what + " " + name + " was not found";
    case HostFileRead::unopenable:
      return PString("The ") + what + " " + name + " cannot be opened for reading (DOS error " +
             std::to_string(door.lastIoResult) + ")";
    case HostFileRead::shortRecord:
      return PString("The ") + what + " " + name + " holds " + std::to_string(got) +
             " bytes, less than one record of " + std::to_string(size) +
             "; it is not used and is left as it was";
  }
  return PString();
}

struct HostFileState {
  HostFileRead result = HostFileRead::whole;
  PString problem;  // empty when the file was read
};
HostFileState dropFileState, boardConfigState;
bool homeDirCut = false;

// COM1..COM4 have a base word in the BIOS data area.
constexpr int kBiosComPorts = 4;

// True when the machine has some COM port: as on any PC, the BIOS data area
// holds the base address of each of COM1..4 there is (0 for none), and here
// a port is there only when it has a caller's line. Of COM5..8, which have
// no word there, boot's note tells.
bool ComLineBound(int& com) {
  for (com = 0; com < kComSettings; ++com) {
    const bool there = com < kBiosComPorts
                           ? MemReadW(kBdaSeg, static_cast<uint16_t>(kBdaComBase + 2 * com)) != 0
                           : ComBound(com);
    if (there) return true;
  }
  return false;
}

// A host file shorter than a record is said on the console's output (and
// so on stderr when headless). With a caller's line bound, a host file that
// is missing or could not be read is said too: running as a local call
// instead would leave the caller unserved, so the door ends with exit code
// 1 before it touches the port, and no caller is taken on. Without a line
// (or with the L switch) a missing file means a local call, as always.
void CheckHostFiles() {
  int com = 0;
  const bool bound = !door.localSwitch && ComLineBound(com);
  bool refused = false;
  for (const HostFileState* f : {&dropFileState, &boardConfigState}) {
    if (f->problem.empty()) continue;
    if (f->result == HostFileRead::shortRecord || bound) StdOutWriteLn(f->problem);
    refused = refused || bound;
  }
  if (!refused) return;
  if (homeDirCut) StdOutWriteLn("HALCYONBB is longer than 79 characters and was cut");
  StdOutWriteLn(ComBoundText(com) + ", so the door does not run as a local call without the BBS's files");
  Halt(1);
}

}  // namespace

void DoorStartup() {
  // Installed once: a second call must not make the handler its own
  // predecessor, or the chain would never end.
  if (ExitProc != DoorExitHandler) {
    door.previousExitHandler = ExitProc;
    ExitProc = DoorExitHandler;
  }

  door.savedTextAttr = consoleTextAttr;
  door.savedVideoMode = ConsoleLastMode();
  if ((door.savedVideoMode & 0xFF) == kConsoleMono) door.monoDisplay = true;

  ParseSwitches(1);
  // The D switch: the local console writes through the BIOS from now on.
  consoleDirectVideo = door.directVideo;
  SetBbsHomeDir();
  ReadDropFile();
  ReadBoardConfig();
  ParseSwitches(2);
  CheckHostFiles();

  if (door.monoDisplay) {
    door.barBackColour = 15;
    door.barTextColour = 0;
    door.barHighlightColour = 0;
  }
  if (!door.doorInfoLoaded || !door.boardConfigLoaded) {
    door.localMode = true;
    door.carrierCheck = false;
  }
  if (door.localMode) {
    door.carrierCheck = false;
  } else {
    OpenDoorPort();
  }
  if (!door.boardConfigLoaded) FillDefaultColourStrings();
  CallStatusSetUser(RecPString(door.doorInfo.bytes, kDiUserName));
  CallStatusSetMinutesLeft(door.minutesAllowed);
}

void SetBbsHomeDir() {
  PString dir = DosGetEnv("HALCYONBB");
  // A host path may already end in "/": adding "\" would give an empty
  // path component.
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  homeDirCut = dir.size() > kHomeDirMax;
  PStrCut(dir, kHomeDirMax);
  door.bbsHomeDir = dir;
}

PString DropFileName() {
  return door.bbsHomeDir + "HCYDOOR.DA" + IntToStr(door.nodeNumber, 0);
}

PString BoardConfigFileName() {
  return door.bbsHomeDir + "HALCYON.CF" + IntToStr(door.nodeNumber, 0);
}

void ReadDropFile() {
  const PString name = DropFileName();
  door.doorInfoFile = name;
  DoorInfo info;
  uint32_t got = 0;
  const HostFileRead result = ReadHostFile(name, info.bytes.data(), kDoorInfoSize, got, door.doorInfoFileId);
  dropFileState = {result, HostFileProblem(result, "drop file", name, got, kDoorInfoSize)};
  if (result != HostFileRead::whole) return;
  door.doorInfo = info;
  door.ansiEnabled = RecU8(info.bytes, kDiAnsiFlag) != 0;
  door.localMode = RecU8(info.bytes, kDiLocalFlag) != 0;
  door.minutesAllowed = RecI16(info.bytes, kDiMinutesLeft);
  door.timeLimitOn = true;
  const ClockDateTime now = ClockNow();
  door.callStartHour = now.hour;
  door.callStartMinute = now.minute;
  door.doorInfoLoaded = true;
}

void ReadBoardConfig() {
  const PString name = BoardConfigFileName();
  door.boardConfigFile = name;
  BoardConfig config;
  uint32_t got = 0;
  const HostFileRead result =
      ReadHostFile(name, config.bytes.data(), kBoardConfigSize, got, door.boardConfigFileId);
  boardConfigState = {result, HostFileProblem(result, "board configuration", name, got, kBoardConfigSize)};
  if (result != HostFileRead::whole) return;
  door.boardConfig = config;
  door.boardConfigLoaded = true;
}

void FillDefaultColourStrings() {
  auto& b = door.boardConfig.bytes;
  const uint8_t colours[4] = {7, 9, 15, 1};
  for (int n = 1; n <= 4; ++n) RecSetPString(b, BcColourString(n), AnsiForeground(colours[n - 1]) + "m");
  RecSetPString(b, kBcSysopChatColour, AnsiForeground(14) + "m");
  RecSetPString(b, kBcUserChatColour, AnsiForeground(11) + "m");
}

namespace {

// Interrupt vector of IRQ 2..15: 8 + IRQ on the first controller, 70h + (IRQ - 8)
// on the second.
constexpr uint8_t kIrqVectors[14] = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x70,
                                     0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77};

constexpr uint16_t kFossilOptionBits = 0xA000;
constexpr uint16_t kFlowFullChars = 4000;
constexpr uint16_t kFlowResumeChars = 500;
constexpr uint8_t kFlowRtsCts = kHwFlowUseRts | kHwFlowNeedCts;  // 10

}  // namespace

void OpenDoorPort() {
  door.comPort = nullptr;
  const auto& di = door.doorInfo.bytes;
  if (RecU8(di, kDiCommDriver) == kCommDriverFossil) {
    ActivateFossilDriver();
    door.uartInUse = false;
  } else {
    ActivateUartDriver();
    door.uartInUse = true;
  }
  door.carrierCheck = true;

  // A COM number outside 1..8 names no port: it fails like a port that
  // cannot be opened, before any driver touches the hardware.
  const uint8_t comNumber = RecU8(di, kDiComPortNumber);
  if (comNumber < 1 || comNumber > kUartComPorts) {
    AsyncStatus = kAsyncBadArgument;
    ReportFatalError(AsyncStatus, "Failed to open port...");
  }
  const uint8_t com = static_cast<uint8_t>(comNumber - 1);

  // The FIFO set-up uses the table's address as it stood before any
  // override of the board configuration.
  const uint16_t standardBase = uartBaseTable[com];
  const uint8_t irq = RecU8(door.boardConfig.bytes, kBcUartIrq);
  const uint16_t base = RecU16(door.boardConfig.bytes, kBcUartBase);
  if (irq != 0 && base != 0 && door.uartInUse) {
    // IRQ 0 and 1 (the timer and the keyboard) and anything above 15 have no
    // serial vector: such an override is not applied.
    if (irq >= 2 && irq <= 15) PortSetUart(com, base, irq, kIrqVectors[irq - 2]);
  }
  if (door.uartInUse) {
    UartType(standardBase, false);
    if (!UartFifoEnabled(standardBase)) UartSetFifo(standardBase, true, 8);
  }

  PortOpenKeep(com, door.portInBufferSize, door.portOutBufferSize, door.comPort);
  if (AsyncStatus != 0) ReportFatalError(AsyncStatus, "Failed to open port...");
  if (door.carrierCheck && !PortCarrier(door.comPort)) ReportFatalError(99, "No carrier...");
  if (!door.uartInUse) PortOptionsOn(door.comPort, kFossilOptionBits);
  PortSetDTR(door.comPort, true);
  PortSetRTS(door.comPort, true);
  PortHWFlowEnable(door.comPort, kFlowFullChars, kFlowResumeChars, kFlowRtsCts);
  ModemInit(door.modem, door.comPort);
  if (PortOptionsAre(door.comPort, kPortOptDropOnClose))
    PortOptionsOff(door.comPort, kPortOptDropOnClose);
}
