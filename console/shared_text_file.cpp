// The shared-mode text device: every open uses `fileMode`'s sharing bits with
// the access of the direction. Reading, writing and closing are the disk
// device's steps; only the open step is this file's own.
#include "console/shared_text_file.h"

namespace {

// `fileMode` with its access bits replaced by the direction's access.
uint8_t OpenModeFor(uint8_t access) { return static_cast<uint8_t>((fileMode & ~0x07) | access); }

// Create (truncating), then open again with the sharing mode, so that the
// file is held with the mode the program chose rather than create's.
int CreateThenOpen(TextFile& file) {
  DosHandle created = 0;
  int error = DosCreate(file.name, 0, created);
  if (error != kDosOk) return error;
  error = DosClose(created);
  if (error != kDosOk) return error;
  return DosOpen(file.name, OpenModeFor(kOpenWrite), file.handle);
}

int OpenShared(TextFile& file) {
  if (file.mode == TextMode::input) {
    return DosOpen(file.name, OpenModeFor(kOpenRead), file.handle);
  }
  if (file.mode == TextMode::output) return CreateThenOpen(file);
  if (DosOpen(file.name, OpenModeFor(kOpenWrite), file.handle) != kDosOk) {
    int error = CreateThenOpen(file);
    if (error != kDosOk) return error;
  }
  return TextDiskAppendAtEnd(file);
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
