// DoorExitHandler in its order (host files back, run-time error report, port
// and modem released, local screen restored), EndCall and CloseDoorPort.
// The error texts and the report's lines are in error_report.cpp.
#include "runtime/exit_handler.h"

#include "comm/modem.h"
#include "comm/port.h"
#include "comm/timers.h"
#include "console/shared_text_file.h"
#include "platform/dos/dos_errors.h"
#include "platform/dos/dos_files.h"
#include "platform/core/program.h"
#include "platform/bios/text_console.h"
#include "runtime/door_state.h"
#include "runtime/error_report.h"
#include "runtime/host_files.h"
#include "runtime/time_left.h"

namespace {

constexpr int kWriteBackTries = 21;
constexpr uint16_t kDrainTicks = 10;
constexpr int kDiskWriteError = 101;

// The error number of the first write-back that failed; 0 when none.
int writeBackFailure = 0;

// A write-back that failed: said at once with the file and the reason, and
// reported as a run-time error after the other write-back (writeBackFailure,
// the first failure's number).
void WriteBackFailed(const PString& name, uint8_t err) {
  StdOutWriteLn("Cannot write " + name + " back: " + PString(ErrorCategoryText(err)) + ": " +
                PString(ErrorNumberText(err)));
  if (writeBackFailure == 0) writeBackFailure = err;
}

// Up to 21 opens of the host file that was read, each result in
// lastIoResult; another file put in its place during the call (renamed over
// it, or a link planted there) is never opened.
bool OpenFileRead(const PString& name, const DosFileId& id, DosHandle& handle) {
  for (int i = 0; i < kWriteBackTries; ++i) {
    const int err = DosOpenSameFile(name, fileMode, id, handle);
    door.lastIoResult = static_cast<uint8_t>(err);
    if (err == kDosOk) return true;
  }
  return false;
}

// Writes a record over the first record of the file it was read from, in
// one write at offset 0, so the host BBS finds either the old record or the
// whole new one and any bytes after the first record keep their values. A
// file that does not open in 21 tries (also one that is no longer the file
// read), or whose write or close fails (a full disk), is a failed
// write-back; the other host file is still written back.
void WriteBack(const PString& name, DosFileId& id, const uint8_t* record, uint32_t size,
               void (*beforeWrite)()) {
  SetShareMode(false, false);
  DosHandle handle = 0;
  const bool opened = OpenFileRead(name, id, handle);
  bool same = true;
  const bool replaced = !opened && DosNamesFile(name, id, same) == kDosOk && !same;
  DosReleaseFileId(id);
  if (beforeWrite != nullptr) beforeWrite();
  if (!opened) {
    if (replaced)
      StdOutWriteLn(name + " is not the file the door read: another was put in its place during the call");
    WriteBackFailed(name, door.lastIoResult != 0 ? door.lastIoResult : kDosAccessDenied);
    return;
  }
  uint32_t position = 0;
  int err = DosSeek(handle, 0, kSeekFromStart, position);
  uint32_t done = 0;
  if (err == kDosOk) err = DosWrite(handle, record, size, done);
  if (err == kDosOk && done != size) err = kDiskWriteError;
  const int closeErr = DosClose(handle);
  if (err == kDosOk) err = closeErr;
  if (err != kDosOk) WriteBackFailed(name, static_cast<uint8_t>(err));
}

// The report of a failed write-back, to the caller while the caller is
// there. On a line that is gone (the door hung up itself, or the caller did,
// before or during the report) a carrier loss would end the program with 99
// halfway through it and hide from the host BBS that a host file was not
// written back; the report then goes on to the local screen alone.
void ShowWriteBackReport(uint8_t number) {
  const bool wasLocal = door.localMode;
  const bool wasChecking = door.carrierCheck;
  door.carrierLossGoesLocal = true;
  ShowRuntimeErrorReport(number);
  door.carrierLossGoesLocal = false;
  door.localMode = wasLocal;
  door.carrierCheck = wasChecking;
}

void StoreMinutesLeft() {
  if (door.timeLimitOn) RecSetI16(door.doorInfo.bytes, kDiMinutesLeft, MinutesLeft());
}

}  // namespace

void DoorExitHandler() {
  ExitProc = door.previousExitHandler;

  if (door.doorInfoLoaded)
    WriteBack(door.doorInfoFile, door.doorInfoFileId, door.doorInfo.bytes.data(), kDoorInfoSize,
              StoreMinutesLeft);
  if (door.boardConfigLoaded)
    WriteBack(door.boardConfigFile, door.boardConfigFileId, door.boardConfig.bytes.data(),
              kBoardConfigSize, nullptr);

  if (door.reportRuntimeErrors && runtimeErrorPending) {
    // Taken as reported before the report starts: a carrier loss that ends
    // the program halfway through it (exit code 99) must not also bring the
    // run time's own message, which would name 99 as the error.
    runtimeErrorPending = false;
    ShowRuntimeErrorReport(static_cast<uint8_t>(ExitCode));
    ExitCode = 0;
  }

  // A host file that could not be written back: the caller's changes are
  // lost, so the host BBS is told by the exit code, the error's number.
  if (writeBackFailure != 0) {
    const int failure = writeBackFailure;
    writeBackFailure = 0;
    ExitCode = failure;
    if (door.reportRuntimeErrors) {
      ShowWriteBackReport(static_cast<uint8_t>(failure));
    } else {
      runtimeErrorPending = true;  // the run time's own message names it
    }
  }

  if (!door.localMode && door.comPort != nullptr) {
    if (PortCarrier(door.comPort) && !PortTransmitterEmpty(door.comPort))
      PortDrainOut(door.comPort, kDrainTicks);
    PortFlushIn(door.comPort);
    CloseDoorPort();
    ModemDone(door.modem);
    door.modem = nullptr;  // released: no one may use it after this
  }

  fileMode = kDefaultFileMode;
  if (door.savedVideoMode != ConsoleLastMode()) ConsoleTextMode(door.savedVideoMode);
  consoleTextAttr = door.savedTextAttr;
}

void EndCall() {
  if (!door.localMode) {
    if (door.modem != nullptr) {
      ModemHangUp(door.modem, 0, true);
    } else if (door.comPort != nullptr) {
      // No modem record (it could not be allocated): drop DTR as the modem
      // layer's hang-up does.
      PortSetDTR(door.comPort, false);
      DelayTicks(kModemHangUpDropTicks);
      PortSetDTR(door.comPort, true);
    }
  }
  Halt(0);
}

void CloseDoorPort() {
  PortClose(door.comPort);
  door.comPort = nullptr;
  door.carrierCheck = false;
}
