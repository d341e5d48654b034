// ExecProgram as the door sees it before the swapper exists: it reports that
// no swap medium was available, the way a failed swap-out does, and runs
// nothing. Not the program search or the swap engine.
#include "shell/exec_program.h"

uint16_t ExecProgram(const PString&, const PString&, uint16_t, uint16_t, bool) {
  return kExecNoSwapMedium;
}
