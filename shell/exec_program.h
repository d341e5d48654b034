// Running a child program, batch file or the command interpreter with the
// door swapped out. Only the interface lives here so far: the program
// search, redirections and the swapper are not built yet.
#pragma once
#include <cstdint>

#include "platform/core/pstring.h"

// Result words (high byte class, low byte detail).
constexpr uint16_t kExecNoSwapMedium = 0x0101;  // no swap medium was available

// Runs `program` (the command interpreter when empty) with `parameters`.
// Until the swapper exists no medium can take the door's memory, so every
// call answers kExecNoSwapMedium and starts nothing.
uint16_t ExecProgram(const PString& program, const PString& parameters, uint16_t swapFlags,
                     uint16_t neededParas, bool passEnv);
