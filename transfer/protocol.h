// The protocol frame: the protocol-independent half of a file transfer. One
// ProtocolRec per transfer holds the port, the file being sent with its
// 8192-byte read-ahead window, the wildcard file list, the statistics the
// status display shows and the replaceable hooks. No line I/O happens here.
#pragma once
#include <cstdint>

#include "comm/timers.h"
#include "platform/dos/dos_files.h"
#include "platform/core/pstring.h"
#include "platform/dos/record_file.h"

struct PortRec;
struct ProtocolRec;

// Hooks receive the frame record; `owner` in it reaches the protocol's own
// record (the ZModem sender's), which keeps a pointer back to the frame.
using ProtocolStatusHook = void (*)(ProtocolRec& p, bool starting, bool ending);
using ProtocolNextFileHook = bool (*)(ProtocolRec& p, PString& name);
using ProtocolLogHook = void (*)(ProtocolRec& p, uint8_t event);
using ProtocolBackgroundHook = void (*)(ProtocolRec& p);
using ProtocolOpenInputHook = void (*)(ProtocolRec& p);
// True when the end of the file has been reached; `length` is cut to what is left.
using ProtocolReadBlockHook = bool (*)(ProtocolRec& p, uint8_t* block, uint16_t& length);
// The DOS I/O result of the close (0 when nothing was open).
using ProtocolCloseInputHook = uint16_t (*)(ProtocolRec& p);

// Events of the log hook.
constexpr uint8_t kLogFileStarted = 4;
constexpr uint8_t kLogFileCompleted = 5;
constexpr uint8_t kLogFileFailed = 6;
constexpr uint8_t kLogFileSkipped = 7;

// Option bits.
constexpr uint16_t kProtocolFullPath = 0x0001;  // the file information carries the whole path

constexpr uint16_t kProtocolBufferSize = 8192;
constexpr std::size_t kProtocolNameMax = 79;
constexpr uint8_t kProtocolFindAttrs = 0x27;  // read-only, hidden, system, archive
constexpr uint8_t kProtocolFillChar = 26;     // Ctrl-Z past the end of the file

// Codes of the frame (AsyncStatus; the file errors are DOS's own numbers).
constexpr uint16_t kProtoNoFileName = 2;
constexpr uint16_t kProtoPathNotFound = 9905;
constexpr uint16_t kProtoNoFile = 9906;
constexpr uint16_t kProtoEmptyMask = 9916;
constexpr uint16_t kProtoHeaderReceived = 9937;  // the protocol's internal progress codes
constexpr uint16_t kProtoNoHeaderYet = 9938;
constexpr uint16_t kProtoCrcNoMemory = 10008;

struct ProtocolRec {
  PortRec* port = nullptr;
  int32_t fileSize = 0;
  int32_t fileTime = 0;  // DOS packed: date in the high word, time in the low word
  ProtocolStatusHook statusHook = nullptr;
  uint32_t crcValue = 0;
  uint16_t handshakeWait = 182;
  uint16_t handshakeRetry = 10;
  uint16_t blockLen = 128;
  uint16_t options = 0;
  uint16_t transmitTimeout = 1092;
  int32_t initialOffset = 0;
  PString fileName;  // capacity 79
  ProtocolNextFileHook nextFileHook = nullptr;
  DosSearchRec searchRec;
  PString fileMask;  // capacity 79
  bool findFirstPending = false;
  ProtocolLogHook logHook = nullptr;
  ProtocolBackgroundHook backgroundHook = nullptr;
  int32_t bytesRemaining = 0;
  int32_t bytesTransferred = 0;
  uint16_t blockErrors = 0;
  uint16_t totalErrors = 0;
  EventTimer elapsedTimer;
  int32_t elapsedTicks = 0;
  uint8_t statusDepth = 0;
  uint16_t charsPerSecond = 0;
  uint16_t blockOverhead = 0;
  EventTimer statusTimer;
  bool forceStatus = false;
  uint16_t statusInterval = 91;
  ProtocolOpenInputHook openInputHook = nullptr;
  ProtocolReadBlockHook readBlockHook = nullptr;
  ProtocolCloseInputHook closeInputHook = nullptr;
  RecordFile workFile;
  uint8_t* workBuffer = nullptr;
  int32_t bufStart = 0;
  int32_t bufEnd = 0;
  int32_t lastReadOffset = 0;
  int32_t fileOffset = 0;
  int32_t eofOffset = 0;
  // Where the last read left the file (-1: not known): a refill that starts
  // there needs no seek.
  int32_t filePosition = -1;
  bool eofInBuffer = false;
  bool fileOpen = false;
  void* owner = nullptr;  // the protocol's record that embeds this one
};

// Allocates the record and its buffer with every default; nil and 8 when
// memory runs out (nothing stays allocated).
void ProtocolInit(ProtocolRec*& p, PortRec* port, uint16_t options);
// Closes a file still open, releases the buffer and the record.
void ProtocolDone(ProtocolRec*& p);

void SetStatusHook(ProtocolRec& p, ProtocolStatusHook hook);
void SetFileMask(ProtocolRec& p, const PString& mask);
// Name and extension of fileName, without drive or directory.
PString GetFileName(const ProtocolRec& p);
int32_t GetFileSize(const ProtocolRec& p);
int32_t GetBytesRemaining(ProtocolRec& p);
// What the receiver can be assumed to hold: bytesTransferred less what still
// waits in the port's transmit buffer (beyond one block), never below 0.
int32_t GetBytesTransferred(ProtocolRec& p);
int32_t GetElapsedTicks(const ProtocolRec& p);
uint16_t GetTotalErrors(const ProtocolRec& p);
int32_t GetInitialOffset(const ProtocolRec& p);

void ShowFirstStatus(ProtocolRec& p);
void ShowLastStatus(ProtocolRec& p);
// The one path to the status hook; the internal progress codes read as 0
// for the duration of the call, and AsyncStatus comes back unchanged.
void CallStatus(ProtocolRec& p, bool starting, bool ending);
void ResetStatistics(ProtocolRec& p);

// The default hooks.
bool NextFileFromMask(ProtocolRec& p, PString& name);
void OpenInputFile(ProtocolRec& p);
bool ReadProtocolBlock(ProtocolRec& p, uint8_t* block, uint16_t& length);
uint16_t CloseInputFile(ProtocolRec& p);
void NoStatus(ProtocolRec& p, bool starting, bool ending);
void NoLog(ProtocolRec& p, uint8_t event);
void NoBackground(ProtocolRec& p);

// CRC-32 (without the final complement) of a file's first `limit` bytes;
// 0 means the whole file.
uint32_t FileCrc32(ProtocolRec& p, const PString& name, int32_t limit);

// DOS packed date/time (date high, time low), in the machine's local time,
// and seconds since 1970-01-01 00:00 UTC.
int32_t DosTimeToUnix(int32_t packed);
int32_t UnixTimeToPacked(int32_t unixTime);
// Exactly 12 octal digits, leading zeros kept.
PString OctalString(int32_t value);
