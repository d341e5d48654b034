// Opening the host BBS's files with retries and reading fixed-length records
// from them, each result in lastIoResult. Not the records' layout
// (host_records.h) nor which files are read when (door_startup.h).
#pragma once
#include <cstdint>

#include "platform/core/pstring.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/record_file.h"

// Opens a host file for reading with others allowed to read: up to 21 tries
// in a row, each result in lastIoResult. True with the handle open.
bool OpenHostFile(const PString& name, DosHandle& handle);
// The read-only open with the sharing of the file mode in force: up to
// `tries` in a row, each result in lastIoResult.
bool OpenForReading(const PString& name, int tries, DosHandle& handle);
// Up to `tries` opens of a file with `mode` (the current fileMode unless
// given), each result in lastIoResult; true with the handle open.
bool OpenWithTries(const PString& name, int tries, DosHandle& handle, uint8_t mode = fileMode);
// Reads one record of `size` bytes at record `index`; what the file lacks
// stays zero. False when nothing could be read (a read error, or a record
// wholly past the end). `got`, when given, receives the bytes read.
bool ReadRecord(DosHandle handle, uint32_t index, uint8_t* record, uint32_t size,
                uint32_t* got = nullptr);
