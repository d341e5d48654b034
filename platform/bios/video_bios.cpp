// INT 10h of the emulated machine, for the text modes the door uses. Every
// cell it touches is clipped to the screen the BIOS data area describes, and
// the screen is bounded to 80 x 50, so nothing lands outside video memory.
#include "platform/bios/video_bios.h"

#include <algorithm>

#include "platform/core/cpu.h"
#include "platform/core/memory.h"
#include "platform/core/settings.h"
#include "platform/devices/speaker.h"
#include "platform/bios/std_output.h"
#include "platform/bios/text_console.h"

VideoAdapter videoAdapter = VideoAdapter::vga;

namespace {

constexpr uint16_t kVideoWindowBytes = 0x8000;  // one text segment window

uint8_t CursorCol() { return std::min<int>(MemReadB(kBdaSeg, kBdaCursorPos), VideoColumns() - 1); }
uint8_t CursorRow() {
  return std::min<int>(MemReadB(kBdaSeg, kBdaCursorPos + 1), VideoRows() - 1);
}

void SetCursor(int row, int col) {
  MemWriteB(kBdaSeg, kBdaCursorPos, static_cast<uint8_t>(col));
  MemWriteB(kBdaSeg, kBdaCursorPos + 1, static_cast<uint8_t>(row));
}

// The screen geometry of a text mode on this adapter.
struct ModeGeometry {
  uint8_t mode;
  uint8_t columns;
  uint8_t charHeight;
};

// Sets a text mode; false for a mode this BIOS does not have.
bool SetMode(uint8_t requested, bool clear) {
  uint8_t mode = requested;
  // A monochrome monitor shows only mode 7 whatever is asked for.
  if (videoAdapter == VideoAdapter::mono) mode = 7;
  if (mode > 3 && mode != 7) return false;
  ModeGeometry g{mode, static_cast<uint8_t>(mode <= 1 ? 40 : 80),
                 static_cast<uint8_t>(videoAdapter == VideoAdapter::vga ? 16 : 14)};
  MemWriteB(kBdaSeg, kBdaVideoMode, g.mode);
  MemWriteW(kBdaSeg, kBdaColumns, g.columns);
  MemWriteB(kBdaSeg, kBdaRows, 24);
  MemWriteW(kBdaSeg, kBdaCharHeight, g.charHeight);
  MemWriteW(kBdaSeg, kBdaPageSize, g.columns == 40 ? 0x0800 : 0x1000);
  MemWriteW(kBdaSeg, kBdaPageStart, 0);
  MemWriteB(kBdaSeg, kBdaActivePage, 0);
  MemWriteW(kBdaSeg, kBdaCrtcBase, mode == 7 ? 0x3B4 : 0x3D4);
  uint16_t equipment = MemReadW(kBdaSeg, kBdaEquipment) & static_cast<uint16_t>(~0x0030);
  equipment |= mode == 7 ? 0x0030 : (g.columns == 40 ? 0x0010 : 0x0020);
  MemWriteW(kBdaSeg, kBdaEquipment, equipment);
  for (int page = 0; page < 8; ++page) MemWriteW(kBdaSeg, kBdaCursorPos + 2 * page, 0);
  if (clear) {
    uint8_t* base = MemPtr(VideoSegment(), 0);
    for (uint16_t i = 0; i < kVideoWindowBytes; i += 2) {
      base[i] = ' ';
      base[i + 1] = 0x07;
    }
  }
  return true;
}

// AX=1112h / 1102h: the 8x8 ROM font; the row count follows the scan lines.
void Load8x8Font() {
  int scanLines = videoAdapter == VideoAdapter::vga ? 400 : 350;
  int rows = std::min(scanLines / 8, kVideoMaxRows);
  MemWriteB(kBdaSeg, kBdaRows, static_cast<uint8_t>(rows - 1));
  MemWriteW(kBdaSeg, kBdaCharHeight, 8);
  int bytes = rows * VideoColumns() * 2;
  MemWriteW(kBdaSeg, kBdaPageSize, static_cast<uint16_t>((bytes + 0x7FF) & ~0x7FF));
}

// AH=09h/0Ah: count cells from the cursor, running on into the next rows and
// stopping at the end of the screen. The cursor does not move.
void WriteCells(uint8_t ch, uint8_t attr, bool withAttr, uint16_t count) {
  int cols = VideoColumns();
  int pos = CursorRow() * cols + CursorCol();
  int end = std::min(pos + static_cast<int>(count), VideoRows() * cols);
  uint8_t* p = VideoCellPtr(0, 0) + pos * 2;
  for (; pos < end; ++pos, p += 2) {
    p[0] = ch;
    if (withAttr) p[1] = attr;
  }
}

// AH=0Eh: teletype output on the whole screen with the cell's own attribute.
void Teletype(uint8_t ch) {
  int row = CursorRow(), col = CursorCol();
  switch (ch) {
    case 7: SpeakerBeep(); return;
    case 8: if (col > 0) --col; break;
    case 10: ++row; break;
    case 13: col = 0; break;
    default:
      *VideoCellPtr(row, col) = ch;
      if (++col >= VideoColumns()) {
        col = 0;
        ++row;
      }
  }
  if (row >= VideoRows()) {
    row = VideoRows() - 1;
    uint8_t attr = VideoCellPtr(row, col)[1];
    VideoScrollUp(0, 0, row, VideoColumns() - 1, 1, attr);
  }
  SetCursor(row, col);
}

void EgaInformation(CpuRegs& r) {
  // The monochrome adapter has no EGA BIOS: CX stays as the caller preset it,
  // which is how programs tell that 43/50 lines are not available.
  if (videoAdapter == VideoAdapter::mono) return;
  SetRegHi(r.bx, 0);      // colour monitor
  SetRegLo(r.bx, 3);      // 256 KiB
  r.cx = 0x0009;          // feature 0, switches
}

void Int10(CpuRegs& r, void*) {
  uint8_t ah = RegHi(r.ax), al = RegLo(r.ax);
  switch (ah) {
    case 0x00:
      SetMode(al & 0x7F, (al & 0x80) == 0);
      break;
    case 0x01:
      MemWriteB(kBdaSeg, kBdaCursorShape, RegLo(r.cx));
      MemWriteB(kBdaSeg, kBdaCursorShape + 1, RegHi(r.cx));
      break;
    case 0x02:
      // Page 0 only: the door never shows another page.
      if (RegHi(r.bx) == 0) {
        MemWriteB(kBdaSeg, kBdaCursorPos, RegLo(r.dx));
        MemWriteB(kBdaSeg, kBdaCursorPos + 1, RegHi(r.dx));
      }
      break;
    case 0x03:
      r.dx = RegPair(MemReadB(kBdaSeg, kBdaCursorPos + 1), MemReadB(kBdaSeg, kBdaCursorPos));
      r.cx = RegPair(MemReadB(kBdaSeg, kBdaCursorShape + 1), MemReadB(kBdaSeg, kBdaCursorShape));
      break;
    case 0x06:
    case 0x07: {
      int lines = al;
      int top = RegHi(r.cx), left = RegLo(r.cx), bottom = RegHi(r.dx), right = RegLo(r.dx);
      if (ah == 0x06) {
        VideoScrollUp(top, left, bottom, right, lines, RegHi(r.bx));
      } else {
        VideoScrollDown(top, left, bottom, right, lines, RegHi(r.bx));
      }
      break;
    }
    case 0x08: {
      const uint8_t* p = VideoCellPtr(CursorRow(), CursorCol());
      r.ax = RegPair(p[1], p[0]);
      break;
    }
    case 0x09:
    case 0x0A:
      WriteCells(al, RegLo(r.bx), ah == 0x09, r.cx);
      break;
    case 0x0E:
      Teletype(al);
      break;
    case 0x0F:
      r.ax = RegPair(static_cast<uint8_t>(VideoColumns()), MemReadB(kBdaSeg, kBdaVideoMode));
      SetRegHi(r.bx, 0);
      break;
    case 0x11:
      if ((al == 0x12 || al == 0x02) && videoAdapter != VideoAdapter::mono) Load8x8Font();
      break;
    case 0x12:
      if (RegLo(r.bx) == 0x10) EgaInformation(r);
      break;
    case 0x1A:
      // Display combination: VGA only; an EGA BIOS leaves AL as it was.
      if (al == 0x00 && videoAdapter == VideoAdapter::vga) {
        SetRegLo(r.ax, 0x1A);
        r.bx = 0x0008;
      }
      break;
    default:
      break;
  }
}

}  // namespace

void VideoInstall(VideoAdapter adapter) {
  videoAdapter = adapter;
  CpuSetVector(0x10, CpuRegisterHandler(Int10, nullptr));
  MemWriteB(kBdaSeg, kBdaEgaInfo, adapter == VideoAdapter::mono ? 0x62 : 0x60);
  SetMode(adapter == VideoAdapter::mono ? 7 : 3, true);
  MemWriteB(kBdaSeg, kBdaCursorShape, 7);      // end line
  MemWriteB(kBdaSeg, kBdaCursorShape + 1, 6);  // start line
  consoleDirectVideo = true;
  ConsoleInit();
  StdOutInstall();
}

bool VideoSetup(std::string& message) {
  std::string choice;
  if (!SettingChoice("TESSRA_VIDEO", "vga", {"vga", "ega", "mono"}, choice, message)) return false;
  VideoInstall(choice == "mono" ? VideoAdapter::mono
               : choice == "ega" ? VideoAdapter::ega
                                 : VideoAdapter::vga);
  return true;
}
