// ZmodemSendFiles, the transfer window drawn from a save area of the text
// screen, and the ESC test that serves as the port's abort function while a
// transfer runs. The protocol itself is transfer/'s; nothing here reaches
// the caller.
#include "runtime/transfer_window.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "comm/port.h"
#include "comm/timers.h"
#include "console/cursor.h"
#include "console/formatting.h"
#include "platform/core/cpu.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/bios/text_console.h"
#include "platform/bios/video_bios.h"
#include "platform/devices/serial_ports.h"
#include "platform/dos/dos_files.h"
#include "runtime/door_state.h"
#include "runtime/status_bar.h"
#include "transfer/zmodem.h"

PString transferTitle;

namespace {

constexpr std::size_t kScreenBytes = 4000;  // 80 x 25 cells of character and attribute
constexpr int kBarCells = 74;
constexpr char kRule = '\xC4';
constexpr char kShade = '\xB1';
constexpr char kBlock = '\xDB';
constexpr uint8_t kEscKey = 27;
// After a transfer that did not end well the receiver may still be talking:
// input is dropped until the line has been quiet this long, for no longer
// than the limit.
constexpr uint16_t kQuietTicks = 18;   // about a second
constexpr uint16_t kSettleTicks = 182;  // ten seconds
constexpr int kTickWaitMs = 55;

// The figures of the window, each written only when its value changed.
enum Figure { kFigSeconds, kFigSize, kFigTransferred, kFigRemaining, kFigCps, kFigEfficiency,
              kFigErrors, kFigures };

struct WindowState {
  uint8_t saved[kScreenBytes] = {};
  int32_t lastShownTransferred = 0;
  // What the last update wrote, so that an unchanged field is not written
  // again (the sender refreshes the window after every subpacket).
  std::string shownName;
  int shownCells = -1;
  // The same for the figures, by the value shown: most of them stay as they
  // are from one subpacket to the next.
  int64_t shownFigures[kFigures] = {};
  bool figuresShown = false;
};
WindowState window;

void At(int column, int row, std::string_view text) {
  SetCursorAbsolute(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
  ConsoleWrite(text);
}

void SetColour(uint8_t colour) {
  ConsoleTextColor(colour);
  ConsoleTextBackground(door.barBackColour);
}

// A row of the frame: the line is cleared, then written.
void FrameRow(int row, std::string_view text) {
  SetCursorAbsolute(1, static_cast<uint8_t>(row));
  ConsoleClrEol();
  ConsoleWrite(text);
}

std::string Repeat(char c, int count) { return count > 0 ? std::string(static_cast<std::size_t>(count), c) : ""; }

// A figure right-aligned in exactly `width` characters, so that nothing of a
// longer earlier value stays behind and no label is overwritten. A value
// with too many digits is shown scaled (98M, 1.2G, rounded down).
std::string Field(int64_t value, int width) {
  const auto padded = [width](const std::string& text) {
    return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
  };
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) <= width) return padded(text);
  const std::string sign = value < 0 ? "-" : "";
  const int64_t magnitude = value < 0 ? -value : value;
  static constexpr struct {
    int64_t unit;
    char suffix;
  } kScales[] = {{1000, 'K'}, {1000000, 'M'}, {1000000000, 'G'}, {1000000000000, 'T'}};
  for (const auto& scale : kScales) {
    const int64_t whole = magnitude / scale.unit;
    if (whole >= 1000) continue;
    text = sign + std::to_string(whole) + scale.suffix;
    const std::string tenth = sign + std::to_string(whole) + "." +
                              std::to_string(magnitude % scale.unit * 10 / scale.unit) + scale.suffix;
    if (whole < 10 && static_cast<int>(tenth.size()) <= width) return padded(tenth);
    if (static_cast<int>(text.size()) <= width) return padded(text);
  }
  return std::string(static_cast<std::size_t>(width), '*');
}

// A figure at its place, unless the window shows that value there already.
void ShowFigure(Figure figure, int column, int row, int64_t value, int width) {
  if (window.figuresShown && window.shownFigures[figure] == value) return;
  window.shownFigures[figure] = value;
  At(column, row, Field(value, width));
}

// The rate the line really runs at, in bit/s; 0 on a line that has none (a
// socket without `,baud=` carries bytes as fast as they come, so an
// efficiency against the UART's notional rate would say nothing). A port
// the machine does not model itself is taken at its word.
int32_t LineRate(const PortRec* port) {
  if (port == nullptr) return 0;
  const Uart* uart = SerialPortUart(port->comName);
  if (uart != nullptr && !uart->paced) return 0;
  return port->baud;
}

void DrawFrame() {
  SetColour(door.barTextColour);
  const int t = static_cast<int>(transferTitle.size());
  FrameRow(1, " " + Repeat(kRule, 76 - t) + "[" + transferTitle + "]-");
  FrameRow(2, " FileName-:");
  FrameRow(3, " " + Repeat(kRule, 78));
  FrameRow(4, " Estimated-Time\xC4:       FileSize\xC4\xC4--:         Bytes   TroughPut\xC4\xC4--:      CPS");
  FrameRow(5, " Elapsed-Time\xC4--:       Transferred-:         Bytes   Efficiency\xC4--:      %");
  FrameRow(6, " Remaining-Time-:       Remaining\xC4--:         Bytes   Total-Errors-:      #");
  FrameRow(7, " \xDA" + Repeat(kRule, 76) + "\xBF");
  FrameRow(8, " \xB3 " + Repeat(kShade, 74) + " \xB3");
  FrameRow(9, " \xC0" + Repeat(kRule, 76) + "\xD9");
  SetCursorAbsolute(1, 10);
  ConsoleClrEol();
  const std::string banner = " " + Repeat(kRule, 7) + "[ ^Tessra^ V2.66 INTERNAL Z-MODEM TRANSFER WINDOW ]" +
                             Repeat(kRule, 7) + " ";
  bool highlight = false;
  for (char c : banner) {
    if (c == '^') {
      highlight = !highlight;
      SetColour(highlight ? door.barHighlightColour : door.barTextColour);
    } else {
      ConsoleWriteChar(static_cast<uint8_t>(c));
    }
  }
  SetColour(door.barHighlightColour);
}

uint8_t* ScreenMemory() { return MemPtr(VideoSegment(), 0); }

void StartWindow() {
  SaveLocalCursor();
  std::memcpy(window.saved, ScreenMemory(), kScreenBytes);
  HideCursor();
  window.lastShownTransferred = 0;
  window.shownName.clear();
  window.shownCells = -1;
  window.figuresShown = false;
  DrawFrame();
}

void EndWindow() {
  std::memcpy(ScreenMemory(), window.saved, kScreenBytes);
  RestoreLocalCursor();
  RestoreCursorShape();
}

void UpdateWindow(ProtocolRec& p) {
  const int32_t size = GetFileSize(p);
  const int32_t remaining = GetBytesRemaining(p);
  const int32_t transferred = GetBytesTransferred(p);
  const int32_t elapsed = GetElapsedTicks(p);
  SetColour(door.barHighlightColour);

  std::string name = PadRight(" " + GetFileName(p), 68, ' ');
  if (name != window.shownName) {
    At(12, 2, name);
    window.shownName = name;
  }

  const int32_t secs = TicksToSecs(elapsed);
  if (!window.figuresShown || window.shownFigures[kFigSeconds] != secs) {
    window.shownFigures[kFigSeconds] = secs;
    At(18, 5, Field(secs / 60, 3) + ":" + TwoDigits(static_cast<uint16_t>(secs % 60)));
  }
  ShowFigure(kFigSize, 38, 4, size, 8);
  ShowFigure(kFigTransferred, 38, 5, transferred, 8);
  ShowFigure(kFigRemaining, 38, 6, remaining, 8);

  const double cps = elapsed > 0 ? (transferred - GetInitialOffset(p)) / (elapsed / 18.2) : 0.0;
  ShowFigure(kFigCps, 69, 4, static_cast<int64_t>(cps), 5);
  const int32_t rate = LineRate(p.port);
  // No rate: the field is blank, which no figure is.
  const int64_t efficiency = rate > 0 ? std::llround(cps / (rate / 10.0) * 100.0) : INT64_MIN;
  if (!window.figuresShown || window.shownFigures[kFigEfficiency] != efficiency) {
    window.shownFigures[kFigEfficiency] = efficiency;
    At(69, 5, rate > 0 ? Field(efficiency, 5) : std::string(5, ' '));
  }
  ShowFigure(kFigErrors, 69, 6, GetTotalErrors(p), 5);
  window.figuresShown = true;

  if (transferred == 0 || transferred < window.lastShownTransferred) {
    SetColour(door.barTextColour);
    At(4, 8, Repeat(kShade, kBarCells));
    SetColour(door.barHighlightColour);
    window.shownCells = 0;
  }
  window.lastShownTransferred = transferred;
  const double done = size != 0 ? 1.0 - static_cast<double>(remaining) / size : 0.0;
  int cells = static_cast<int>(done * kBarCells);
  if (cells > kBarCells) cells = kBarCells;
  // The bar only grows between two redraws of the empty bar.
  if (cells > 0 && cells != window.shownCells) {
    At(4, 8, Repeat(kBlock, cells));
    window.shownCells = cells;
  }
}

bool LocalKeyWaiting() {
  // An empty type-ahead buffer (head = tail in the BIOS data area) needs no
  // keyboard call: the abort test runs at every step of a transfer.
  if (MemReadW(kBdaSeg, kBdaKbdHead) == MemReadW(kBdaSeg, kBdaKbdHead + 2)) return false;
  CpuRegs r;
  r.ax = 0x0100;
  r.flags = kFlagZero;
  CpuIntr(0x16, r);
  return (r.flags & kFlagZero) == 0;
}

// The abort test of a transfer: ESC, or a caller who is gone (the sender
// would otherwise wait out every timeout for nobody).
bool TransferAbort(PortRec* port) {
  if (EscapePressed(port)) return true;
  return door.carrierCheck && port != nullptr && !PortCarrier(port);
}

// The endings where the receiver was never told the transfer is over.
bool EndedByTimeout(uint16_t status) { return status == kZmTxNoRoom || status == kZmTimeout; }

// Drops what the receiver still sends (rz answers a cancel with CANs and
// backspaces; one that timed out keeps asking for a position or a file), so
// that none of it is taken for the caller's keys at the door's next prompt.
void SettleLine(PortRec* port) {
  EventTimer quiet, limit;
  NewTimer(quiet, kQuietTicks);
  NewTimer(limit, kSettleTicks);
  while (!TimerExpired(quiet) && !TimerExpired(limit)) {
    if (door.carrierCheck && !PortCarrier(port)) break;
    if (PortCharReady(port)) {
      PortFlushIn(port);
      NewTimer(quiet, kQuietTicks);
    }
    MachineIdle(kTickWaitMs);  // until input comes or the next tick
  }
  PortFlushIn(port);
}

}  // namespace

void TransferStatusHook(ProtocolRec& p, bool starting, bool ending) {
  if (starting) {
    StartWindow();
  } else if (ending) {
    EndWindow();
  } else {
    UpdateWindow(p);
  }
}

bool EscapePressed(PortRec*) {
  if (!LocalKeyWaiting()) return false;
  CpuRegs r;
  r.ax = 0x0000;
  CpuIntr(0x16, r);
  return RegLo(r.ax) == kEscKey;
}

namespace {

TransferSummary* counting = nullptr;

void CountFiles(ProtocolRec&, uint8_t event) {
  if (counting == nullptr) return;
  if (event == kLogFileCompleted) ++counting->sent;
  if (event == kLogFileSkipped) ++counting->skipped;
}

std::string Files(int count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

}  // namespace

bool ZmodemSendFiles(const PString& mask, TransferSummary* summary) {
  TransferSummary local;
  TransferSummary& s = summary != nullptr ? *summary : local;
  s = TransferSummary{};
  if (door.localMode || door.comPort == nullptr) {
    s.status = kProtoNoFile;
    return false;
  }
  ZmodemRec* zm = nullptr;
  ZmodemInit(zm, door.comPort);
  if (AsyncStatus != kAsyncOk || zm == nullptr) {
    s.status = AsyncStatus != kAsyncOk ? AsyncStatus : kAsyncNoMemory;
    return false;
  }
  counting = &s;
  zm->protocol->logHook = CountFiles;
  transferTitle = "DownLoading";
  PortRec* port = door.comPort;
  const PortAbortFunc previousAbort = port->abortFunc;
  PortSetAbortFunc(port, TransferAbort);
  SetStatusHook(*zm->protocol, TransferStatusHook);
  SetFileMask(*zm->protocol, mask);
  ZmodemTransmit(*zm);
  const uint16_t status = AsyncStatus;
  if (EndedByTimeout(status)) ZmodemCancel(*zm);
  ZmodemDone(zm);
  counting = nullptr;
  if (status != kAsyncOk) SettleLine(port);
  // The door's later waits on the port must not eat the sysop's keys.
  PortSetAbortFunc(port, previousAbort);
  s.status = status;
  AsyncStatus = status;
  return status == kAsyncOk;
}

std::string TransferOutcomeText(const TransferSummary& s) {
  std::string files = Files(s.sent) + " sent";
  if (s.skipped > 0) files += ", " + std::to_string(s.skipped) + " skipped by the caller";
  std::string ending;
  switch (s.status) {
    case kAsyncOk:
      return files;
    case kZmCancelled:
      ending = "Transfer cancelled";
      break;
    case kZmNoReceiverInit:
      ending = "No answer from the caller's program";
      break;
    case kZmTimeout:
    case kZmTxNoRoom:
      ending = "The caller's program stopped answering";
      break;
    case kProtoNoFile:
      ending = door.localMode || door.comPort == nullptr ? "No caller to send to" : "No file to send";
      break;
    case kZmBadCrc:
      ending = "Transfer failed: too many damaged replies";
      break;
    case kAsyncNoMemory:
      ending = "Not enough memory for the transfer";
      break;
    default:
      ending = "Transfer failed (error " + std::to_string(s.status) + ")";
      break;
  }
  return s.sent > 0 || s.skipped > 0 ? files + "; " + ending : ending;
}

PString SendMaskFor(const PString& typed) {
  const std::size_t cut = typed.find_last_of('/');
  if (typed.empty() || typed.front() != '/' || cut == PString::npos) return typed;
  if (typed.substr(cut + 1) != "*") return typed;
  return typed + ".*";
}

bool MaskNamesFit(const PString& mask, std::string& tooLong) {
  const std::size_t cut = mask.find_last_of("\\/:");
  PString dir = cut == PString::npos ? PString() : mask.substr(0, cut + 1);
  DosSearchRec search;
  for (int error = DosFindFirst(mask, kProtocolFindAttrs, search); error == kDosOk; error = DosFindNext(search)) {
    // As the frame's file search builds the name it opens.
    if (dir.size() + search.name.size() > kProtocolNameMax) {
      tooLong = std::string(dir) + search.name;
      return false;
    }
  }
  return true;
}
