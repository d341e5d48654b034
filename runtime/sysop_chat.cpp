// The sysop's chat with the caller: every key of either side is echoed to
// both, in the chat colour of the side that typed it. It reads keys through
// DoorReadKey, so the idle loop's checks and other hot-keys stay live.
#include "runtime/display_file.h"
#include "runtime/door_state.h"
#include "runtime/host_records.h"
#include "runtime/input.h"
#include "runtime/output.h"
#include "runtime/sysop_keys.h"

namespace {

constexpr uint8_t kBackspace = 8;
constexpr uint8_t kReturn = 13;

PString DisplayFileDir() { return RecPString(door.boardConfig.bytes, kBcDisplayFileDir); }

}  // namespace

void SysopChat() {
  DisplayFile(DisplayFileDir() + "CHATSTART", false);
  while (true) {
    const uint8_t key = DoorReadKey();
    // The Esc that ends the chat is no text of it: echoed, it would start
    // an escape sequence on both screens and eat what comes next.
    if (key == kKeyEsc) break;
    // A backspace moves left and blanks; the echoed backspace then moves
    // left again.
    if (key == kBackspace) DoorWrite("\x1b[1D ");
    if (key == kReturn) DoorNewLine();
    // The wait clears waitingForKey only for a local key.
    const PStrField colour = door.waitingForKey ? kBcUserChatColour : kBcSysopChatColour;
    DoorWrite(RecPString(door.boardConfig.bytes, colour) + static_cast<char>(key));
  }
  DisplayFile(DisplayFileDir() + "CHATEND", false);
}
