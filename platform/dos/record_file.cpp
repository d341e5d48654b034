// Record files on DOS handles: open with `fileMode` or a given mode, create,
// record-numbered seek, read and write, size and position, close. Positions
// are byte offsets of whole records, so a record length of 1 gives a block
// file.
#include "platform/dos/record_file.h"

#include "platform/dos/text_file.h"

// Turns record numbers and counts into byte offsets and sizes for the DOS handle calls.
// RecordReset and RecordRewrite fix the record length and set `open` from the DOS result; seek,
// read, write, size and position return an error while it is false. Reads and writes go on from
// the handle's own position, which RecordSeek sets, so RecordFile keeps no position itself.
uint8_t fileMode = kDefaultFileMode;

namespace {

int CheckOpen(const RecordFile& file) { return file.open ? kDosOk : kIoFileNotOpen; }

// The product needs 64 bits: 33554432 records of 128 bytes are 4294967296 bytes, which would wrap
// to 0 in 32 bits and pass the callers' range checks.
uint64_t BytesFor(const RecordFile& file, uint32_t count) {
  return static_cast<uint64_t>(count) * file.recordLength;
}

}  // namespace

void RecordAssign(RecordFile& file, std::string_view name) {
  // Overwrites handle and `open` without closing anything, so an open file must be closed first.
  file = RecordFile{};
  file.name.assign(name.substr(0, kFileNameMax));
}

int RecordReset(RecordFile& file, uint32_t recordLength, uint8_t mode) {
  if (file.open) RecordClose(file);
  // Replacing 0 also keeps the divisor in RecordFileSize and RecordFilePos from being zero.
  file.recordLength = recordLength == 0 ? kDefaultRecordLength : recordLength;
  int error = DosOpen(file.name, mode, file.handle);
  file.open = error == kDosOk;
  return error;
}

int RecordResetTries(RecordFile& file, uint32_t recordLength, int attempts, uint8_t mode) {
  // The result when `attempts` is 0 or less and no open is tried.
  int error = kDosFileNotFound;
  for (int i = 0; i < attempts; ++i) {
    error = RecordReset(file, recordLength, mode);
    if (error == kDosOk) break;
  }
  return error;
}

int RecordRewrite(RecordFile& file, uint32_t recordLength) {
  if (file.open) RecordClose(file);
  file.recordLength = recordLength == 0 ? kDefaultRecordLength : recordLength;
  int error = DosCreate(file.name, 0, file.handle);
  file.open = error == kDosOk;
  return error;
}

int RecordClose(RecordFile& file) {
  int error = CheckOpen(file);
  if (error != kDosOk) return error;
  error = DosClose(file.handle);
  file.open = false;  // the handle is gone either way
  return error;
}

int RecordSeek(RecordFile& file, uint32_t recordNumber) {
  int error = CheckOpen(file);
  if (error != kDosOk) return error;
  uint64_t offset = BytesFor(file, recordNumber);
  if (offset > 0xFFFFFFFFu) return kDosSeekError;
  uint32_t position = 0;
  return DosSeek(file.handle, static_cast<int64_t>(offset), kSeekFromStart, position);
}

int RecordRead(RecordFile& file, void* records, uint32_t count, uint32_t& bytesRead) {
  bytesRead = 0;
  int error = CheckOpen(file);
  if (error != kDosOk) return error;
  uint64_t bytes = BytesFor(file, count);
  if (bytes > 0xFFFFFFFFu) return kDosAccessDenied;
  return DosRead(file.handle, records, static_cast<uint32_t>(bytes), bytesRead);
}

int RecordWrite(RecordFile& file, const void* records, uint32_t count) {
  int error = CheckOpen(file);
  if (error != kDosOk) return error;
  uint64_t bytes = BytesFor(file, count);
  if (bytes == 0) return kDosOk;  // a DOS write of 0 bytes would truncate the file
  if (bytes > 0xFFFFFFFFu) return kDosAccessDenied;
  uint32_t done = 0;
  error = DosWrite(file.handle, records, static_cast<uint32_t>(bytes), done);
  if (error != kDosOk) return error;
  return done == bytes ? kDosOk : kIoDiskWriteError;
}

int RecordReadAt(RecordFile& file, uint32_t recordNumber, void* record, uint32_t& bytesRead) {
  // Cleared here too, since a failed seek returns before RecordRead can do it.
  bytesRead = 0;
  int error = RecordSeek(file, recordNumber);
  if (error != kDosOk) return error;
  return RecordRead(file, record, 1, bytesRead);
}

int RecordWriteAt(RecordFile& file, uint32_t recordNumber, const void* record) {
  int error = RecordSeek(file, recordNumber);
  if (error != kDosOk) return error;
  return RecordWrite(file, record, 1);
}

int RecordFileSize(RecordFile& file, uint32_t& records) {
  records = 0;
  int error = CheckOpen(file);
  if (error != kDosOk) return error;
  uint32_t size = 0;
  error = DosFileSize(file.handle, size);
  // Division drops a partial last record: 1000 bytes at length 128 give 7.
  if (error == kDosOk) records = size / file.recordLength;
  return error;
}

int RecordFilePos(RecordFile& file, uint32_t& recordNumber) {
  recordNumber = 0;
  int error = CheckOpen(file);
  if (error != kDosOk) return error;
  uint32_t position = 0;
  // A move by 0 from the current position changes nothing and only reports the offset; offset 300
  // at length 128 is then record 2.
  error = DosSeek(file.handle, 0, kSeekFromCurrent, position);
  if (error == kDosOk) recordNumber = position / file.recordLength;
  return error;
}
