// Memory swapping: the door's memory goes to EMS, XMS or a swap file while a
// child runs, leaving a kernel of 0x58 paragraphs at the start of its block,
// and comes back afterwards exactly as it was. PrepareSwap reserves the
// medium; SwapAndExec swaps out, runs the child and swaps in. The program
// search and the command line are ExecProgram's (exec_program.h).
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/core/memory.h"
#include "platform/core/pstring.h"

// Swap methods.
constexpr int8_t kSwapEms = 1;
constexpr int8_t kSwapXms = 2;
constexpr int8_t kSwapFile = 4;
constexpr int8_t kSwapNone = 0;    // run the child and return, memory unchanged
constexpr int8_t kSwapEndDoor = -1;  // run the child, then end with its exit code

// Swap flags (ExecProgram's swapFlags, extended).
constexpr uint16_t kSwapFlagEms = 0x0001;
constexpr uint16_t kSwapFlagXms = 0x0002;
constexpr uint16_t kSwapFlagFile = 0x0004;
constexpr uint16_t kSwapFlagXmsFirst = 0x0010;
constexpr uint16_t kSwapFlagHidden = 0x0040;
constexpr uint16_t kSwapFlagUnique = 0x0080;
constexpr uint16_t kSwapFlagNoReserve = 0x0100;
constexpr uint16_t kSwapFlagNoReserveRemote = 0x0200;
constexpr uint16_t kSwapFlagKeepEnv = 0x4000;

// The kept area: the first 0x58 paragraphs of the door's block.
constexpr uint16_t kKeptParas = 0x58;
constexpr uint16_t kSavedOff = 0x5C;
constexpr uint16_t kSavedBytes = 1316;  // 0x5C .. 0x57F

// The swap state: copied into the kernel before the child runs, and read
// back from there to swap in.
struct SwapState {
  FarPtr xmsEntry;
  uint16_t firstMcb = 0;
  uint16_t ownMcb = 0;
  uint16_t envMcb = 0;
  uint16_t keepMcb = 0;
  uint16_t emsFrame = 0;
  uint16_t handle = 0;  // EMS or XMS handle, or the swap file's DOS handle
  uint16_t fileHandle = 0;  // the swap file's handle while the image was written
  uint16_t extraCount = 0;
  uint16_t firstExtraMcb = 0;
  int8_t method = 0;
  uint32_t totalParas = 0;
  char fileName[81] = {};
};

// Block descriptor (16 bytes, also in the swap image).
struct SwapBlockDesc {
  uint16_t mcb;
  uint16_t size;
  uint16_t offset;  // bytes from the MCB's segment at which the copy starts
  uint16_t paras;   // paragraphs copied
  uint16_t following;
  uint8_t zero[6];
};
static_assert(sizeof(SwapBlockDesc) == 16);

// The medium PrepareSwap reserved (none when its method is 0).
extern SwapState swapPrepared;

// Measures the memory to swap and reserves room: 1 EMS, 2 XMS, 4 swap file
// (`fileName`: the directory when flag 0x80 asks DOS for a unique name, else
// the full name), -1 no medium, -2 the kernel's source lies in the kept area.
int PrepareSwap(uint16_t flags, std::string_view fileName);

// Swaps out, runs the child, swaps in. The result is the child's
// termination word, or 0x0102, 0x0500, 0x0501, 0x0502, 0x06nn, 0x03nn. A door
// that cannot be restored ends with exit code 255.
uint16_t SwapAndExec(int8_t method, const PString& program, const PString& parameters,
                     uint16_t envLen, const uint8_t* env, const char* stdinName,
                     const char* stdoutName, const char* stderrName);
