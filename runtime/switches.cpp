// The command line: both switch passes, the node switch, the switch help
// and the command-line error exit. Texts go to the local screen only.
#include "runtime/switches.h"

#include <string>

#include "console/formatting.h"
#include "platform/dos/dos_env.h"
#include "platform/core/program.h"
#include "runtime/door_state.h"

namespace {

// Reads the command-line switches into `door` and ends the program on help or on a malformed
// parameter. ParseSwitches walks the same parameters in both passes and each pass acts on its own
// letters. ParseNodeSwitch handles the node digit, while ShowSwitchHelp and AbortStartup print
// locally and halt, so no caller continues after them.
constexpr char kBoxLine = '\xC4';  // CP437 horizontal box-drawing character

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

void ParseSwitches(int pass) {
  const int count = ParamCount();
  for (int i = door.firstSwitchParam; i <= count; ++i) {
    const PString param = ParamStr(i);
    // The length test comes first, so a lone "-" ends here before its missing letter is read.
    if (param.size() < 2 || (param[0] != '/' && param[0] != '-')) AbortStartup(PString(), 1);
    const char letter = UpperChar(param[1]);
    if (pass == 1) {
      switch (letter) {
        // No break is needed, as the help never returns.
        case '?': ShowSwitchHelp();
        case 'D': door.directVideo = false; break;
        case 'N': ParseNodeSwitch(param); break;
        case 'Q': door.quietMode = true; break;
        // Letters of the other pass land here, so an unknown letter is passed over in both passes.
        default: break;
      }
    } else {
      switch (letter) {
        case 'A': door.ansiEnabled = false; break;
        case 'C': door.carrierCheck = false; break;
        // DoorCarrierLost can also set localMode; localSwitch is set here to record that the
        // command line asked for it.
        case 'L': door.localMode = true; door.localSwitch = true; break;
        case 'T': door.timeLimitOn = false; break;
        default: break;
      }
    }
  }
}

void ParseNodeSwitch(std::string_view param) {
  // One digit only: "-N5" gives node 5, "-N12" ends with code 2.
  if (param.size() != 3) AbortStartup(PString(), 2);
  door.nodeNumber = static_cast<uint8_t>(StrToInt(param.substr(2, 1)));
}

void ShowSwitchHelp() {
  StdOutWriteLn();
  StdOutWriteLn(" Valid command line switches for all doors written with Tessra Version 2.66");
  StdOutWriteLn();
  StdOutWriteLn();
  StdOutWriteLn(" -A  Force no ANSI color switch");
  StdOutWriteLn(" -C  Force no carrier checking switch");
  StdOutWriteLn(" -D  Force no direct screen writes switch");
  StdOutWriteLn(" -L  Force local mode switch");
  StdOutWriteLn(" -N  Node number switch");
  StdOutWriteLn(" -T  Time limit override switch");
  StdOutWriteLn(" -Q  Local quiet mode switch");
  StdOutWriteLn(" -?  This help screen switch");
  StdOutWriteLn();
  StdOutWriteLn(" " + std::string(25, kBoxLine) + "[ Tessra Door Kit 2.66 ]" +
                std::string(25, kBoxLine));
  Halt(0);
}

// `code` picks the explanation and is also the exit code. With an empty detail the explanation
// follows "ERROR #1 " on the same line; otherwise it starts on the next.
void AbortStartup(const PString& detail, uint8_t code) {
  StdOutWriteLn();
  StdOutWriteLn("Tessra 2.66: Abnormal termination.");
  StdOutWrite("ERROR #" + std::to_string(code) + " ");
  if (!detail.empty()) StdOutWriteLn(detail);
  if (code == 1) {
    StdOutWriteLn("Unknown or incorrect argument on command line.");
  } else if (code == 2) {
    StdOutWriteLn("Invalid or missing value in -N:x. \"x\" should be 0..9");
  } else {
    StdOutWriteLn();
  }
  StdOutWriteLn();
  StdOutWriteLn("Use /? or -? for help with command line switches...");
  StdOutWriteLn();
  Halt(code);
}
