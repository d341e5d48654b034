// The output pipeline: DoorWrite and its small relatives, the pipe and @X
// colour-code translations. The @NAME@ codes are substituted in
// mci_codes.cpp, the bytes reach the port in door_send.cpp; the local ANSI
// interpreter lives in the console.
#include "runtime/output.h"

#include <algorithm>

#include <string_view>

#include "console/ansi_interpreter.h"
#include "console/formatting.h"
#include "platform/core/program.h"
#include "runtime/door_send.h"
#include "runtime/door_state.h"
#include "runtime/host_records.h"
#include "runtime/mci_codes.h"

namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
constexpr std::string_view kNoCarrierMessage = "No carrier..., Exiting with error level 99.";

// colourStrings 1..4 of the board configuration, as stored.
PString ColourString(int index) { return RecPString(door.boardConfig.bytes, BcColourString(index)); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The sequence a pipe code n (0..59) stands for with ANSI on; empty for the
// numbers that have no meaning.
PString PipeCodeSequence(int n) {
  if (n <= 15) return AnsiForeground(static_cast<uint8_t>(n)) + "m";
  if (n >= 20 && n <= 35) return AnsiForeground(static_cast<uint8_t>(n - 20 + 128)) + "m";
  if (n >= 40 && n <= 47) return AnsiBackground(static_cast<uint8_t>(n - 40), false) + "m";
  if (n >= 51 && n <= 54) return ColourString(n - 50);
  return PString();
}

// The row of the @X table for the two characters as written, or false when
// there is no row. H is "0".."9"; L must be "0".."9" or "A".."F".
bool AtColourSequence(char h, char l, PString& seq) {
  int lo;
  if (IsDigit(l)) {
    lo = l - '0';
  } else if (l >= 'A' && l <= 'F') {
    lo = l - 'A' + 10;
  } else {
    return false;  // a lower-case letter has no row
  }
  int hi = h - '0';
  char c = ansiColourDigits[lo % 8];
  char b = ansiColourDigits[hi % 8];
  char bright = lo >= 8 ? '1' : '0';
  seq.clear();
  if (hi == 0) {
    seq = PString{kEsc} + "[0m" + kEsc + "[" + bright + ";3" + c + "m";
  } else if (hi <= 7) {
    if (lo == 15)
      seq = PString{kEsc} + "[0;1;4" + b + "m";
    else
      seq = PString{kEsc} + "[" + bright + ";3" + c + ";4" + b + "m";
  } else if (hi == 8) {
    if (lo == 8)
      seq = PString{kEsc} + "[1;30m" + kEsc + "[5m";
    else
      seq = PString{kEsc} + "[0;3" + c + "m" + kEsc + "[5m";
  } else {  // hi == 9
    if (lo == 0)
      seq = PString{kEsc} + "[00m";
    else if (lo <= 4)
      seq = ColourString(lo);
    else
      return false;
  }
  return true;
}

bool IsHexDigit(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

void CarrierCheck() {
  if (door.carrierCheck && !PortCarrier(door.comPort)) DoorCarrierLost();
}

// The common path of DoorWrite and DoorWriteLn.
void WriteText(const PString& original, bool lineEnd) {
  PString text = PStrCutCopy(original);
  CarrierCheck();
  if (door.pipeCodesOn && text.find('|') != PString::npos) TranslatePipeCodes(text);
  // The values the @NAME@ codes bring in (a caller's name, say) are kept out
  // of the @X translation: they show as typed, like pipe codes in them do.
  std::vector<TextSpan> inserted;
  if (door.mciCodesOn && text.find('@') != PString::npos) SubstituteMciCodes(text, door.atColourCodesOn ? &inserted : nullptr);
  if (door.atColourCodesOn && text.find('@') != PString::npos) TranslateAtColourCodes(text, inserted);
  if (lineEnd) {
    text += "\r\n";
    PStrCut(text);
  }
  if (!door.localMode && !text.empty()) {
    DoorSendBlock(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  if (door.quietMode) {
    // The caller has had the bells; the local copy goes without them.
    for (std::size_t i = text.size(); i-- > 0;) {
      if (text[i] == kBel) text.erase(i, 1);
    }
  }
  LocalWrite(text);
}

}  // namespace

void TranslatePipeCodes(PString& text) {
  PString result;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (true) {
    std::size_t bar = text.find('|', pos);
    if (bar == PString::npos) break;
    bool isCode = bar + 2 < n && text[bar + 1] >= '0' && text[bar + 1] <= '5' && IsDigit(text[bar + 2]);
    if (!isCode) {
      result.append(text, pos, bar + 1 - pos);
      pos = bar + 1;
      continue;
    }
    result.append(text, pos, bar - pos);
    int code = (text[bar + 1] - '0') * 10 + (text[bar + 2] - '0');
    if (door.ansiEnabled) result += PipeCodeSequence(code);
    pos = bar + 3;
  }
  result.append(text, pos, PString::npos);
  PStrCut(result);
  text = std::move(result);
}

void TranslateAtColourCodes(PString& text) { TranslateAtColourCodes(text, {}); }

void TranslateAtColourCodes(PString& text, const std::vector<TextSpan>& keep) {
  // Spans come in order; `next` is the first that does not end before `at`.
  std::size_t next = 0;
  auto touchesKept = [&](std::size_t at) {
    while (next < keep.size() && keep[next].end <= at) ++next;
    return next < keep.size() && keep[next].begin < at + 4;
  };
  PString result;
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (true) {
    std::size_t at = text.find('@', pos);
    if (at == PString::npos) break;
    bool isCode = at + 3 < n && (text[at + 1] == 'X' || text[at + 1] == 'x') &&
                  IsDigit(text[at + 2]) && IsHexDigit(text[at + 3]) && !touchesKept(at);
    if (!isCode) {
      result.append(text, pos, at + 1 - pos);
      pos = at + 1;
      continue;
    }
    result.append(text, pos, at - pos);
    PString seq;
    if (door.ansiEnabled && AtColourSequence(text[at + 2], text[at + 3], seq)) result += seq;
    pos = at + 4;
  }
  result.append(text, pos, PString::npos);
  PStrCut(result);
  text = std::move(result);
}

void DoorCarrierLost() {
  if (door.carrierLossGoesLocal) {
    door.localMode = true;
    door.carrierCheck = false;
    return;
  }
  StdOutWriteLn(kNoCarrierMessage);
  Halt(99);
}

void DoorWrite(const PString& text) { WriteText(text, false); }

void DoorWriteLn(const PString& text) { WriteText(text, true); }

void DoorNewLine() {
  // CR LF holds no code to translate, so the pipeline comes down to these steps.
  static constexpr uint8_t kCrLf[] = {'\r', '\n'};
  CarrierCheck();
  if (!door.localMode) DoorSendBlock(kCrLf, sizeof kCrLf);
  LocalWriteBlock(std::string_view(reinterpret_cast<const char*>(kCrLf), sizeof kCrLf));
}

void DoorSaveCursor() { DoorWrite(PString{kEsc} + "[s"); }

void DoorRestoreCursor() { DoorWrite(PString{kEsc} + "[u"); }

void DoorSetColour(uint8_t foreground, uint8_t background) {
  if (!door.ansiEnabled) return;
  DoorWrite(AnsiForeground(foreground) + AnsiBackground(background, true) + "m");
}
