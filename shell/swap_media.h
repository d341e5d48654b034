// The three swap media behind one set of calls: the image is written and
// read as paragraphs at increasing positions, whatever holds it. Used by the
// swap engine only.
#pragma once
#include <cstdint>

#include "shell/swap.h"

// Copies `paras` paragraphs from (to) the emulated memory at `linear` to
// (from) the image at paragraph position `pos`, which advances. False on
// any failure of the medium.
bool MediumWrite(SwapState& s, uint32_t& pos, uint32_t linear, uint32_t paras);
bool MediumRead(SwapState& s, uint32_t& pos, uint32_t linear, uint32_t paras);
// After the last write: the swap file is closed, EMS page 0 unmapped.
bool MediumEndWrite(SwapState& s);
// Before the first read: the swap file opened read-only by its name.
bool MediumBeginRead(SwapState& s);
// Frees the EMS handle or the XMS block, or closes and deletes the file.
void MediumRelease(SwapState& s);
