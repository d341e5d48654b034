// Opening the host BBS's files with retries and reading fixed-length records
// from them. What the records hold is in host_records.h; which files are read
// when is the start-up's and the exit handler's business.
#include "runtime/host_files.h"

#include "console/shared_text_file.h"
#include "runtime/door_state.h"

namespace {

constexpr int kHostFileTries = 21;

}  // namespace

bool OpenWithTries(const PString& name, int tries, DosHandle& handle, uint8_t mode) {
  for (int i = 0; i < tries; ++i) {
    int err = DosOpen(name, mode, handle);
    door.lastIoResult = static_cast<uint8_t>(err);
    if (err == kDosOk) return true;
  }
  return false;
}

bool OpenForReading(const PString& name, int tries, DosHandle& handle) {
  return OpenWithTries(name, tries, handle, static_cast<uint8_t>((fileMode & ~0x07) | kOpenRead));
}

bool OpenHostFile(const PString& name, DosHandle& handle) {
  SetShareMode(true, false);
  return OpenForReading(name, kHostFileTries, handle);
}

bool ReadRecord(DosHandle handle, uint32_t index, uint8_t* record, uint32_t size, uint32_t* got) {
  if (got != nullptr) *got = 0;
  uint32_t position = 0;
  if (DosSeek(handle, static_cast<int64_t>(index) * size, kSeekFromStart, position) != kDosOk)
    return false;
  uint32_t total = 0;
  while (total < size) {
    uint32_t done = 0;
    if (DosRead(handle, record + total, size - total, done) != kDosOk) break;
    if (done == 0) break;
    total += done;
  }
  if (got != nullptr) *got = total;
  for (uint32_t i = total; i < size; ++i) record[i] = 0;
  return total > 0;
}
