// The DOS memory arena in emulated conventional memory: the chain of memory
// control blocks ("M" blocks, then one "Z" block), the list of lists that
// names the first one, allocate / free / resize, and the door's program
// segment prefix with its job file table and environment block. Not the
// run time's heap inside the door's block (dos_heap.h) and not EXEC.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/memory.h"
#include "platform/dos/dos_errors.h"


// Memory control block fields (offsets in the MCB's paragraph).
constexpr uint16_t kMcbSignature = 0x00;  // 'M' more blocks follow, 'Z' last
constexpr uint16_t kMcbOwner = 0x01;      // PSP of the owner, 0 = free, 8 = DOS
constexpr uint16_t kMcbSize = 0x03;       // paragraphs after the MCB
constexpr uint16_t kMcbName = 0x08;       // owner's program name (8 bytes)
constexpr uint16_t kMcbOwnerDos = 0x0008;

// Program segment prefix fields.
constexpr uint16_t kPspTopSeg = 0x02;      // first segment after the program's block
constexpr uint16_t kPspParent = 0x16;      // parent PSP
constexpr uint16_t kPspJft = 0x18;         // the PSP's own 20-entry job file table
constexpr uint16_t kPspEnvSeg = 0x2C;      // environment segment (0 = none)
constexpr uint16_t kPspJftSize = 0x32;     // entries in the job file table in use
constexpr uint16_t kPspJftPtr = 0x34;      // far pointer to the job file table
constexpr uint16_t kPspFcb1 = 0x5C;
constexpr uint16_t kPspFcb2 = 0x6C;
constexpr uint16_t kPspCmdTail = 0x80;     // length byte, text, CR
constexpr uint8_t kJftClosed = 0xFF;
constexpr uint16_t kPspOwnJftEntries = 20;

// Where the machine puts things. The door's block runs up to kDoorTopSeg and
// leaves the rest of conventional memory (up to A000h) free, as a door loaded
// by a host BBS would.
constexpr uint16_t kDosDataSeg = 0x0070;       // DOS's own data: the list of lists
constexpr uint16_t kListOfListsOff = 0x0026;   // the first MCB's segment is the word before
constexpr uint16_t kFirstMcbSeg = 0x0100;
constexpr uint16_t kDoorTopSeg = 0x9000;
constexpr uint16_t kConventionalTopSeg = 0xA000;
// Offsets inside the door's block (from its PSP): the door's handle table of
// 255 entries, the code the swapper copies into its kept area, and the start
// of the run time's heap.
constexpr uint16_t kDoorJftOff = 0x0600;
constexpr uint16_t kDoorJftEntries = 255;
constexpr uint16_t kDoorKernelOff = 0x0700;
constexpr uint16_t kDoorKernelBytes = 0x0480;
constexpr uint16_t kDoorHeapParaOff = 0x0100;  // paragraphs from the PSP

// DOS version the machine reports (function 30h): 5.0.
constexpr uint8_t kDosMajor = 5;
constexpr uint8_t kDosMinor = 0;

// Builds the arena afresh: the environment block from the host environment,
// the door's PSP and main block, the free rest. Machine boot; tests.
void DosArenaReset();
// Builds the arena when emulated memory has been cleared since (every
// function here calls it first).
void DosArenaEnsure();
// Counts arena rebuilds; a holder of state that lived in the old arena (open
// handles, heap blocks) drops it when the number changes.
uint32_t DosArenaGeneration();

// Function 62h: the running program's PSP (the door's).
uint16_t DosPspSeg();
// Function 52h: the list of lists; the word before it is the first MCB.
FarPtr DosListOfLists();

// Function 48h: a block of `paras` paragraphs owned by the current PSP;
// `largest` gets the largest free block when it fails (8).
int DosAllocate(uint16_t paras, uint16_t& seg, uint16_t& largest);
// Function 49h: frees the block at `seg` (the segment after its MCB).
int DosFreeBlock(uint16_t seg);
// Function 4Ah: grows or shrinks the block at `seg`; `largest` gets the
// most it could have when growing fails (8).
int DosResizeBlock(uint16_t seg, uint16_t paras, uint16_t& largest);
// The largest free block in paragraphs (function 48h with BX=FFFFh).
uint16_t DosLargestFree();
// Checks the whole chain: every signature 'M' up to one 'Z' that ends at
// the top of conventional memory. False with 7 when it is broken.
int DosCheckArena();

// Overwrites the data of every free block with a fill pattern, as a child
// using that memory would leave it.
void DosFillFreeMemory(uint8_t pattern);

// The job file table of the running program as its PSP says (pointer and
// size); an index at or above the size reads as closed.
uint8_t DosJftGet(uint16_t handle);
void DosJftSet(uint16_t handle, uint8_t entry);
uint16_t DosJftSize();

// The environment block of the running program: its "NAME=value" strings.
// Empty when the PSP names no environment.
std::vector<std::string> DosEnvBlockStrings();
// The strings of the environment block at `seg`, at most `limit` bytes of
// it: true when the block ends inside them (an empty string), false when it
// runs on past the limit (a string cut at the limit is still in `strings`).
bool DosReadEnvStrings(uint16_t seg, uint32_t limit, std::vector<std::string>& strings);
// The host environment changed (a test set a variable): the block is
// built again from it, in place.
void DosEnvBlockSync();
