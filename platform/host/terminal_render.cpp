// Diff painting of the emulated text screen onto a real terminal. The
// terminal's cursor and drawing attribute are tracked so that a frame sends
// only the cells that changed, with the shortest move to each.
#include "platform/host/terminal_render.h"

#include <algorithm>

#include "platform/host/cp437.h"
#include "platform/core/memory.h"

namespace {

constexpr char kAnsiColourDigits[] = "04261537";  // PC colour 0..7 to ANSI colour
constexpr int kMaxColumns = 132;
constexpr int kMaxRows = 60;
constexpr int kMaxResentGap = 4;  // cells; a cursor-forward move costs 3 to 4 bytes

void AppendNumber(std::string& out, int n) { out += std::to_string(n); }

void MoveTo(RenderState& s, int row, int col, std::string& out) {
  if (s.cursorRow == row && s.cursorCol == col) return;
  if (s.cursorRow == row && s.cursorCol >= 0 && col > s.cursorCol) {
    int gap = col - s.cursorCol;
    out += "\x1b[";
    if (gap > 1) AppendNumber(out, gap);
    out += 'C';
  } else if (s.cursorRow == row && s.cursorCol >= 0 && col == 0) {
    out += '\r';
  } else if (row == 0 && col == 0) {
    out += "\x1b[H";
  } else {
    out += "\x1b[";
    AppendNumber(out, row + 1);
    if (col != 0) {
      out += ';';
      AppendNumber(out, col + 1);
    }
    out += 'H';
  }
  s.cursorRow = row;
  s.cursorCol = col;
}


}  // namespace

RenderScreen RenderReadScreen() {
  RenderScreen sc{};
  sc.mono = MemReadB(kBdaSeg, kBdaVideoMode) == 7;
  sc.seg = sc.mono ? kVideoMonoSeg : kVideoColourSeg;
  sc.cols = MemReadW(kBdaSeg, kBdaColumns);
  if (sc.cols <= 0) sc.cols = 80;
  sc.cols = std::min(sc.cols, kMaxColumns);
  int rowsMinusOne = MemReadB(kBdaSeg, kBdaRows);
  sc.rows = rowsMinusOne == 0 ? 25 : std::min(rowsMinusOne + 1, kMaxRows);
  sc.pageStart = MemReadW(kBdaSeg, kBdaPageStart);
  int page = MemReadB(kBdaSeg, kBdaActivePage) & 7;
  uint16_t pos = MemReadW(kBdaSeg, static_cast<uint16_t>(kBdaCursorPos + 2 * page));
  sc.cursorCol = pos & 0xFF;
  sc.cursorRow = pos >> 8;
  uint8_t startLine = MemReadB(kBdaSeg, static_cast<uint16_t>(kBdaCursorShape + 1));
  sc.cursorHidden = (startLine & 0x20) != 0;
  return sc;
}

void RenderAppendSgr(uint8_t attr, bool mono, bool brightAsBold, std::string& out) {
  out += "\x1b[0";
  if (mono) {
    // The MDA: 00h/08h/80h/88h invisible, 70h reverse, foreground 1 underline,
    // bit 3 bright; every other value is normal text.
    uint8_t a = attr & 0x77;
    if (a == 0x00) {
      out += ";30;40";
    } else if (a == 0x70) {
      out += ";7";
    } else {
      if ((attr & 0x07) == 0x01) out += ";4";
    }
    if ((attr & 0x08) != 0 && a != 0x00) out += ";1";
  } else {
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    out += ';';
    if (fg >= 8 && brightAsBold) out += "1;3";
    else out += fg >= 8 ? '9' : '3';
    out += kAnsiColourDigits[fg & 7];
    out += ";4";
    out += kAnsiColourDigits[bg];
  }
  if ((attr & 0x80) != 0) out += ";5";
  out += 'm';
}

void RenderInit(RenderState& state, int termRows, int termCols, bool brightAsBold) {
  state = RenderState{};
  state.brightAsBold = brightAsBold;
  RenderResize(state, termRows, termCols);
}

void RenderResize(RenderState& state, int termRows, int termCols) {
  state.termRows = std::max(termRows, 1);
  state.termCols = std::max(termCols, 1);
  RenderInvalidate(state);
}

void RenderInvalidate(RenderState& state) {
  state.painted = false;
  state.cursorRow = state.cursorCol = -1;
  state.cursorKnown = false;
  state.sgrAttr = -1;
}

void RenderFrame(RenderState& s, std::string& out) {
  RenderScreen sc = RenderReadScreen();
  bool full = !s.painted || sc.rows != s.rows || sc.cols != s.cols || sc.mono != s.mono;
  if (full) {
    s.rows = sc.rows;
    s.cols = sc.cols;
    s.mono = sc.mono;
    s.cells.assign(static_cast<std::size_t>(sc.rows * sc.cols), 0);
    out += "\x1b[0m\x1b[H\x1b[2J";
    s.sgrAttr = -1;
    s.cursorRow = s.cursorCol = 0;
    s.painted = true;
  }
  int visRows = std::min(sc.rows, s.termRows);
  int visCols = std::min(sc.cols, s.termCols);
  bool cellsChanged = false;
  std::size_t cellsStart = out.size();
  for (int r = 0; r < visRows; ++r) {
    for (int c = 0; c < visCols; ++c) {
      std::size_t idx = static_cast<std::size_t>(r * sc.cols + c);
      uint16_t w = MemReadW(sc.seg, static_cast<uint16_t>(sc.pageStart + 2 * idx));
      if (!full && s.cells[idx] == w) continue;
      s.cells[idx] = w;
      cellsChanged = true;
      // A short run of unchanged cells in the attribute in force is cheaper
      // to send again than to skip, and keeps words in one piece.
      if (s.cursorRow == r && s.cursorCol >= 0 && c > s.cursorCol &&
          c - s.cursorCol <= kMaxResentGap && s.sgrAttr >= 0) {
        std::size_t from = static_cast<std::size_t>(r * sc.cols + s.cursorCol);
        bool sameAttr = true;
        for (std::size_t i = from; i < idx; ++i) sameAttr = sameAttr && (s.cells[i] >> 8) == s.sgrAttr;
        if (sameAttr) {
          for (std::size_t i = from; i < idx; ++i) out += Cp437ToUtf8(static_cast<uint8_t>(s.cells[i]));
          s.cursorCol = c;
        }
      }
      MoveTo(s, r, c, out);
      uint8_t attr = static_cast<uint8_t>(w >> 8);
      if (s.sgrAttr != attr) {
        RenderAppendSgr(attr, sc.mono, s.brightAsBold, out);
        s.sgrAttr = attr;
      }
      out += Cp437ToUtf8(static_cast<uint8_t>(w));
      // In the terminal's last column the cursor waits to wrap; where it
      // really is depends on the terminal, so the next move is absolute.
      if (c + 1 >= s.termCols) s.cursorRow = s.cursorCol = -1;
      else ++s.cursorCol;
    }
  }
  s.paintedRows = visRows;

  bool wantShown = !sc.cursorHidden && sc.cursorRow < visRows && sc.cursorCol < visCols;
  // The cursor is hidden while cells are drawn so that it does not flicker
  // across the screen.
  if (cellsChanged && s.cursorKnown && s.cursorShown) {
    out.insert(cellsStart, "\x1b[?25l");
    s.cursorShown = false;
  }
  if (wantShown) MoveTo(s, sc.cursorRow, sc.cursorCol, out);
  if (!s.cursorKnown || s.cursorShown != wantShown) {
    out += wantShown ? "\x1b[?25h" : "\x1b[?25l";
    s.cursorShown = wantShown;
    s.cursorKnown = true;
  }
}

bool RenderPending(const RenderState& s) {
  RenderScreen sc = RenderReadScreen();
  if (!s.painted || sc.rows != s.rows || sc.cols != s.cols || sc.mono != s.mono) return true;
  int visRows = std::min(sc.rows, s.termRows);
  int visCols = std::min(sc.cols, s.termCols);
  for (int r = 0; r < visRows; ++r) {
    for (int c = 0; c < visCols; ++c) {
      std::size_t idx = static_cast<std::size_t>(r * sc.cols + c);
      if (s.cells[idx] != MemReadW(sc.seg, static_cast<uint16_t>(sc.pageStart + 2 * idx))) return true;
    }
  }
  bool wantShown = !sc.cursorHidden && sc.cursorRow < visRows && sc.cursorCol < visCols;
  if (!s.cursorKnown || s.cursorShown != wantShown) return true;
  return wantShown && (s.cursorRow != sc.cursorRow || s.cursorCol != sc.cursorCol);
}

void RenderLeave(const RenderState& state, std::string& out) {
  if (!state.painted) return;
  out += "\x1b[0m\x1b[?25h\x1b[";
  AppendNumber(out, std::max(state.paintedRows, 1));
  // The move already puts the cursor in the first column, so a bare line
  // feed is right whether or not the terminal turns it into CR LF.
  out += "H\n";
}
