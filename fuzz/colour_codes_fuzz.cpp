// Fuzz target for the pipe and @X colour-code translations and the local
// pipeline around them. The first byte chooses the switches; the rest is the
// text, and its second half is also the caller's name. Checked: every result
// fits 255 characters; with ANSI off no escape is added; a text without "|"
// or "@" passes unchanged; and a name shown through @USERNAME@ appears on the
// local screen exactly as typed, whatever codes it holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/ansi_interpreter.h"
#include "platform/core/clock.h"
#include "platform/core/machine.h"
#include "platform/core/memory.h"
#include "platform/core/program.h"
#include "platform/devices/speaker.h"
#include "platform/bios/text_console.h"
#include "platform/bios/video_bios.h"
#include "runtime/door_state.h"
#include "runtime/host_records.h"
#include "runtime/output.h"

namespace {

void Fail(const char* what) {
  std::fprintf(stderr, "colour codes fuzz: %s\n", what);
  std::abort();
}

size_t Count(const PString& s, char c) {
  size_t n = 0;
  for (char x : s) n += x == c;
  return n;
}

void CheckTranslation(void (*translate)(PString&), const PString& input, char mark) {
  PString text = input;
  translate(text);
  if (text.size() > 255) Fail("a translation grew past 255 characters");
  if (input.find(mark) == PString::npos && text != PStrCutCopy(input)) Fail("a text without codes changed");
  if (!door.ansiEnabled && Count(text, '\x1b') > Count(input, '\x1b')) Fail("ANSI off, yet an escape was added");
}

// The characters of the window's first row, as the local screen shows them.
std::string FirstRow(size_t length) {
  std::string row;
  const int cols = ConsoleColumns();
  for (size_t i = 0; i < length && i < static_cast<size_t>(cols); ++i)
    row += static_cast<char>(MemReadB(VideoSegment(), static_cast<uint16_t>(i * 2)));
  return row;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool booted = [] {
    MachineReset();
    ClockUseVirtual(1995, 3, 7, 0);
    SetStdOutWriter([](std::string_view) {});
    return true;
  }();
  (void)booted;
  if (size == 0 || size > 1024) return 0;
  DoorStateReset();
  door.bbsHomeDir = "/nonexistent-tessra-fuzz/";
  door.localMode = true;
  door.carrierCheck = false;
  door.ansiEnabled = (data[0] & 1) != 0;
  door.quietMode = (data[0] & 2) != 0;
  const std::string all(reinterpret_cast<const char*>(data) + 1, size - 1);
  const PString text = all.substr(0, all.size() > 300 ? 300 : all.size());
  // Colour strings as the board configuration may hold them: any bytes.
  const std::string half = all.substr(all.size() / 2);
  for (int n = 1; n <= 4; ++n) RecSetPString(door.boardConfig.bytes, BcColourString(n), half.substr(0, 10));

  CheckTranslation(TranslatePipeCodes, text, '|');
  CheckTranslation(TranslateAtColourCodes, text, '@');
  PString both = text;
  TranslatePipeCodes(both);
  TranslateAtColourCodes(both);
  if (both.size() > 255) Fail("both translations grew past 255 characters");

  // The whole pipeline on the local screen (no port in local mode).
  SpeakerReset();
  speakerBellHook = nullptr;
  VideoInstall(VideoAdapter::vga);
  AnsiStateReset();
  DoorWrite(text);
  DoorWriteLn(text);

  // A caller's name is shown as typed: printable characters without control
  // bytes, so that the screen row can be compared with it.
  std::string name;
  for (char c : half) {
    if (static_cast<uint8_t>(c) >= 32 && static_cast<uint8_t>(c) < 127 && name.size() < 30) name += c;
  }
  RecSetPString(door.doorInfo.bytes, kDiUserName, name);
  VideoInstall(VideoAdapter::vga);
  AnsiStateReset();
  door.ansiEnabled = true;
  DoorWrite("@USERNAME@");
  if (FirstRow(name.size()) != name) Fail("the caller's name did not show as typed");
  return 0;
}
