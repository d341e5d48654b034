// The frame's file side: the wildcard file list on find first / find next,
// opening and closing the file being sent, the 8192-byte read-ahead window,
// the file CRC a receiver may ask for, and the time-stamp conversions.
#include <cstring>

#include "comm/comm_util.h"
#include "comm/crc.h"
#include "comm/port.h"
#include "platform/dos/dos_files.h"
#include "transfer/protocol.h"

namespace {

// Both the largest size OpenInputFile accepts and the mark FileCrc32 uses for "no limit". It is
// the top of int32_t, the type of the frame's offsets.
constexpr int32_t kWholeFile = 2147483647;
// Opens `name` for reading with the transfer open mode (read access, deny
// none); the program's fileMode is not touched.
int OpenForSending(RecordFile& file, const PString& name) {
  RecordAssign(file, name);
  return RecordReset(file, 1, kTransferFileMode);
}

}  // namespace

// Each call yields one name. The first call after findFirstPending is set starts the search, later
// ones continue from p.searchRec, so that record must stay untouched between calls. When a started
// list runs out, the result is false with no PortError.
bool NextFileFromMask(ProtocolRec& p, PString& name) {
  AsyncStatus = kAsyncOk;
  name.clear();
  if (p.fileMask.empty()) {
    PortError(p.port, kProtoEmptyMask);
    AsyncStatus = kProtoEmptyMask;
    return false;
  }
  int error;
  if (p.findFirstPending) {
    error = DosFindFirst(p.fileMask, kProtocolFindAttrs, p.searchRec);
    // Returning here leaves findFirstPending set, so the next call searches from the start again.
    if (error == kDosNoMoreFiles) {
      PortError(p.port, kProtoNoFile);
      return false;
    }
    p.findFirstPending = false;
  } else {
    error = DosFindNext(p.searchRec);
  }
  if (error != kDosOk) {
    if (error == kDosPathNotFound) PortError(p.port, kProtoPathNotFound);
    return false;
  }
  // The search record's name lacks the mask's directory, so it is put back: "C:\FILES\*.ZIP" gives
  // "C:\FILES\" plus the name found.
  std::size_t cut = p.fileMask.find_last_of("\\/:");
  PString dir = cut == PString::npos ? PString() : p.fileMask.substr(0, cut + 1);
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
  name = PStrCutCopy(dir + p.searchRec.name, kProtocolNameMax);
  return true;
}

void OpenInputFile(ProtocolRec& p) {
  AsyncStatus = kAsyncOk;
  // A file already open keeps its window and offsets.
  if (p.fileOpen) return;
  if (p.fileName.empty()) {
    PortError(p.port, kProtoNoFileName);
    return;
  }
  int error = OpenForSending(p.workFile, p.fileName);
  uint32_t size = 0;
  uint16_t date = 0, time = 0;
  if (error == kDosOk) error = DosFileSize(p.workFile.handle, size);
  if (error == kDosOk) error = DosGetFileTime(p.workFile.handle, date, time);
  // A file past the 31-bit offsets the protocol carries cannot be sent whole.
  if (error == kDosOk && size > static_cast<uint32_t>(kWholeFile)) error = kDosAccessDenied;
  if (error != kDosOk) {
    // The open may have succeeded before the size or time query failed, so the handle is released
    // here.
    if (p.workFile.open) RecordClose(p.workFile);
    PortError(p.port, static_cast<uint16_t>(error));
    if (AsyncStatus == kAsyncOk) AsyncStatus = static_cast<uint16_t>(error);
    return;
  }
  p.fileSize = static_cast<int32_t>(size);
  p.bytesRemaining = p.fileSize;
  CallStatus(p, false, false);
  // The date is widened to unsigned before the shift, because a date with its top bit set would
  // overflow a signed int.
  p.fileTime = static_cast<int32_t>((static_cast<uint32_t>(date) << 16) | time);
  // An empty window at 0 makes the first read refill, and filePosition 0 spares that refill a
  // seek.
  p.bufStart = p.bufEnd = p.lastReadOffset = 0;
  p.filePosition = 0;
  p.eofInBuffer = false;
  p.fileOpen = true;
}

uint16_t CloseInputFile(ProtocolRec& p) {
  if (!p.fileOpen) return 0;
  p.fileOpen = false;
  p.filePosition = -1;
  return static_cast<uint16_t>(RecordClose(p.workFile));
}

bool ReadProtocolBlock(ProtocolRec& p, uint8_t* block, uint16_t& length) {
  AsyncStatus = kAsyncOk;
  if (length > kProtocolBufferSize) length = kProtocolBufferSize;
  // A position outside the window forces a refill that starts there.
  if (p.fileOffset > p.bufEnd) p.bufEnd = p.fileOffset;
  // Stepping back behind the last read drops the window even if it still holds those bytes, so
  // they are read from the file again.
  if (p.fileOffset < p.lastReadOffset || p.fileOffset < p.bufStart) p.bufEnd = p.fileOffset;
  if (static_cast<int64_t>(p.fileOffset) + length > p.bufEnd) {
    // The unread tail moves to the front and the read continues at bufEnd. With window 0..8192,
    // offset 8000 and length 1024, 192 bytes are kept, 8000 are read, and the window becomes
    // 8000..16192. The ranges can overlap, hence memmove.
    int32_t keep = p.bufEnd - p.fileOffset;
    if (keep > 0) std::memmove(p.workBuffer, p.workBuffer + (p.fileOffset - p.bufStart), keep);
    else keep = 0;
    uint32_t position = 0, got = 0;
    int error = p.bufEnd < 0 ? kDosSeekError
                : p.bufEnd == p.filePosition ? kDosOk
                                             : DosSeek(p.workFile.handle, p.bufEnd, kSeekFromStart, position);
    if (error == kDosOk) {
      error = DosRead(p.workFile.handle, p.workBuffer + keep, static_cast<uint32_t>(kProtocolBufferSize - keep), got);
    }
    p.filePosition = error == kDosOk ? p.bufEnd + static_cast<int32_t>(got) : -1;
    if (error != kDosOk) {
      PortError(p.port, static_cast<uint16_t>(error));
      if (AsyncStatus == kAsyncOk) AsyncStatus = static_cast<uint16_t>(error);
      // A failure looks like the end of the file with no data; AsyncStatus tells the two apart.
      length = 0;
      return true;
    }
    p.bufStart = p.fileOffset;
    p.bufEnd = p.fileOffset + kProtocolBufferSize;
    // A short read marks the end. In a 10000-byte file, 192 kept plus 1808 read fill 2000 bytes,
    // so eofOffset is 10000 and the other 6192 become Ctrl-Z. A file of exactly 8192 bytes shows
    // its end only on the next refill, which gets 0 bytes.
    if (got < static_cast<uint32_t>(kProtocolBufferSize - keep)) {
      const uint32_t filled = static_cast<uint32_t>(keep) + got;
      std::memset(p.workBuffer + filled, kProtocolFillChar, kProtocolBufferSize - filled);
      p.eofOffset = p.bufStart + static_cast<int32_t>(filled);
      p.eofInBuffer = true;
    } else {
      p.eofInBuffer = false;
    }
  }
  std::memcpy(block, p.workBuffer + (p.fileOffset - p.bufStart), length);
  p.lastReadOffset = p.fileOffset;
  // At offset 9600 of 10000, a request for 1024 comes back as length 400, while the block still
  // holds all 1024 bytes, padding included.
  if (p.eofInBuffer && static_cast<int64_t>(p.fileOffset) + length >= p.eofOffset) {
    const int32_t left = p.eofOffset - p.fileOffset;
    length = static_cast<uint16_t>(left > 0 ? left : 0);
    return true;
  }
  return false;
}

uint32_t FileCrc32(ProtocolRec& p, const PString& name, int32_t limit) {
  AsyncStatus = kAsyncOk;
  if (limit <= 0) limit = kWholeFile;
  void* buffer = nullptr;
  if (!TryAllocate(buffer, kProtocolBufferSize)) {
    PortError(p.port, kProtoCrcNoMemory);
    return 0;
  }
  RecordFile file;
  int error = OpenForSending(file, name);
  uint32_t crc = 0xFFFFFFFF;
  if (error != kDosOk) {
    PortError(p.port, static_cast<uint16_t>(kAsyncReported + error));
  } else {
    int64_t left = limit;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    while (left > 0) {
      uint32_t got = 0;
      if (DosRead(file.handle, bytes, kProtocolBufferSize, got) != kDosOk || got == 0) break;
      // The last chunk is trimmed to the limit: for 10000, 8192 bytes count and then 1808.
      if (limit != kWholeFile && got > left) got = static_cast<uint32_t>(left);
      for (uint32_t i = 0; i < got; ++i) crc = UpdateCrc32(bytes[i], crc);
      left -= got;
    }
    RecordClose(file);
  }
  ReleaseBlock(buffer, kProtocolBufferSize);
  return crc;
}

int32_t DosTimeToUnix(int32_t packed) {
  const uint32_t v = static_cast<uint32_t>(packed);
  // Seconds past 2038 wrap into the unsigned range the octal field carries.
  return static_cast<int32_t>(static_cast<uint32_t>(
      DosStampToUtc(static_cast<uint16_t>(v >> 16), static_cast<uint16_t>(v & 0xFFFF))));
}

int32_t UnixTimeToPacked(int32_t unixTime) {
  uint16_t date = 0, time = 0;
  DosStampFromUtc(unixTime, date, time);
  return static_cast<int32_t>(static_cast<uint32_t>(date) << 16 | time);
}

// Digits are filled from the right, three bits each. The value is taken as unsigned, so -1 gives
// 037777777777; 32 bits need at most 11 digits, which keeps the first one 0.
PString OctalString(int32_t value) {
  PString text(12, '0');
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 11; i >= 0; --i) {
    text[i] = static_cast<char>('0' + (v & 7));
    v >>= 3;
  }
  return text;
}
