// Which line the door's COM1 gets for a BBS call: the TESSRA_COM1 value for
// the drop file's comm type, the inherited handle and the --stdio choice.
#pragma once
#include <string>

#include "launcher/bbs_drop_files.h"

// False with a message for a remote call that names no usable line: a
// DOOR32.SYS handle that is not an open descriptor of this process, or a
// remote call of any other format without --stdio (they carry no handle).
bool DoorLineSetting(const BbsCall& call, bool stdio, std::string& setting, std::string& message);
