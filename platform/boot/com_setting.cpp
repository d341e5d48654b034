// The names of the COM port settings in the sysop's messages, and boot's
// note of the ports it bound; the settings' values are read and checked in
// serial_setup.cpp.
#include "platform/boot/com_setting.h"

#include <array>

namespace {

std::array<bool, kComSettings> gBound{};

}  // namespace

std::string ComSettingName(int com) { return "TESSRA_COM" + std::to_string(com + 1); }

std::string ComBoundText(int com) { return ComSettingName(com) + " is set"; }

void ComNoteBound(int com, bool bound) {
  if (com >= 0 && com < kComSettings) gBound[com] = bound;
}

bool ComBound(int com) { return com >= 0 && com < kComSettings && gBound[com]; }
