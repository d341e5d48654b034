// The shared-mode text device: every open uses `fileMode`'s sharing bits with
// the access of the direction. Reading, writing and closing are the disk
// device's steps; only the open step is this file's own.
#include "console/shared_text_file.h"

namespace {

// `fileMode` with its access bits replaced by the direction's access.
uint8_t OpenModeFor(uint8_t access) { return static_cast<uint8_t>((fileMode & ~0x07) | access); }

int OpenShared(TextFile& file) {
  if (file.mode == TextMode::input) {
    return DosOpen(file.name, OpenModeFor(kOpenRead), file.handle);
  }
  DosHandle created = 0;
  int error;
  if (file.mode == TextMode::output) {
    // Create (truncating), then open again with the sharing mode, so that the
    // file is held with the mode the program chose rather than create's.
    error = DosCreate(file.name, 0, created);
    if (error != kDosOk) return error;
    error = DosClose(created);
    if (error != kDosOk) return error;
    return DosOpen(file.name, OpenModeFor(kOpenWrite), file.handle);
  }
  error = DosOpen(file.name, OpenModeFor(kOpenWrite), file.handle);
  if (error != kDosOk) {
    error = DosCreate(file.name, 0, created);
    if (error != kDosOk) return error;
    error = DosClose(created);
    if (error != kDosOk) return error;
    error = DosOpen(file.name, OpenModeFor(kOpenWrite), file.handle);
    if (error != kDosOk) return error;
  }
  uint32_t position = 0;
  error = DosSeek(file.handle, 0, kSeekFromEnd, position);
  if (error != kDosOk) {
    DosClose(file.handle);
    return error;
  }
  file.mode = TextMode::output;
  return kDosOk;
}

}  // namespace

const TextDevice SharedTextDevice = {OpenShared, TextDiskRead, TextDiskWrite, TextDiskFlush,
                                     TextDiskClose};

void SetShareMode(bool othersMayRead, bool othersMayWrite) {
  uint8_t share = othersMayRead && othersMayWrite ? kShareDenyNone
                  : othersMayRead                 ? kShareDenyWrite
                  : othersMayWrite                ? kShareDenyRead
                                                  : kShareDenyAll;
  fileMode = static_cast<uint8_t>(kOpenReadWrite + share);
}

void AssignShared(TextFile& file, std::string_view name, bool othersMayRead, bool othersMayWrite) {
  SetShareMode(othersMayRead, othersMayWrite);
  TextAssign(file, name);
  file.device = &SharedTextDevice;
}
