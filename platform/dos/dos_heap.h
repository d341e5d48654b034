// The run time's heap: the top of the door's own block in the DOS arena,
// from which the runtime's records and buffers are allocated. Everything it
// keeps (block headers included) lies in emulated memory, so the heap goes
// out and comes back with the door's memory when the door is swapped out.
// Not DOS's block allocation (dos_memory.h).
#pragma once
#include <cstddef>
#include <cstdint>

// A block of `size` bytes (16-byte aligned), or nil when the heap has no
// room. Zero bytes are served as one.
void* HeapAlloc(std::size_t size);
// Frees a block from HeapAlloc and clears it; nil, and a block of an arena
// since rebuilt, are ignored.
void HeapFree(void* block);
// True when `block` is a block HeapAlloc gave and that is still in use
// (not freed, not lost with an arena built afresh).
bool HeapBlockLive(const void* block);
// True when `p` points into the heap's region.
bool HeapContains(const void* p);
// Bytes in free blocks, and the number of blocks in use.
std::size_t HeapFreeBytes();
int HeapUsedBlocks();
