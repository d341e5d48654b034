// The run time's record file variable: a file of fixed-length records opened
// with the current `fileMode` (or a mode of the caller's), read, written and
// positioned by record number.
// A record length of 1 makes it a block file. Text files are in text_file.h.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos_files.h"

// The DOS open-mode byte (access and sharing) that record-file opens and the
// shared text device use; default 2 (read/write, compatibility sharing).
constexpr uint8_t kDefaultFileMode = 2;
extern uint8_t fileMode;

constexpr uint32_t kDefaultRecordLength = 128;

struct RecordFile {
  bool open = false;
  DosHandle handle = 0;
  uint32_t recordLength = kDefaultRecordLength;
  std::string name;  // at most 79 characters
};

// Binds a closed record file to a name (cut to 79).
void RecordAssign(RecordFile& file, std::string_view name);
// Opens the existing file with the open mode `mode`, the program's
// `fileMode` unless a caller gives its own (0 as length means 128); an open
// file is closed first.
int RecordReset(RecordFile& file, uint32_t recordLength, uint8_t mode = fileMode);
// Up to `attempts` RecordReset tries in a row without pause; the last result.
int RecordResetTries(RecordFile& file, uint32_t recordLength, int attempts, uint8_t mode = fileMode);
// Creates (or truncates) the file and opens it read-write.
int RecordRewrite(RecordFile& file, uint32_t recordLength);
// Closes the file; 103 when it is not open.
int RecordClose(RecordFile& file);

// Moves to record n (from 0).
int RecordSeek(RecordFile& file, uint32_t recordNumber);
// Reads `count` records at the current position; `bytesRead` less than
// count * length is a short read at the end of the file (not an error), and
// the bytes beyond it are left as they were.
int RecordRead(RecordFile& file, void* records, uint32_t count, uint32_t& bytesRead);
// Writes `count` records at the current position; a short write (disk full) is 101.
int RecordWrite(RecordFile& file, const void* records, uint32_t count);
// RecordSeek(n) then RecordRead of one record.
int RecordReadAt(RecordFile& file, uint32_t recordNumber, void* record, uint32_t& bytesRead);
// RecordSeek(n) then RecordWrite of one record.
int RecordWriteAt(RecordFile& file, uint32_t recordNumber, const void* record);
// The number of whole records in the file.
int RecordFileSize(RecordFile& file, uint32_t& records);
// The current position in records.
int RecordFilePos(RecordFile& file, uint32_t& recordNumber);
