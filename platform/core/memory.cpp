// Storage of the emulated address space.
#include "platform/core/memory.h"

#include <cstring>

alignas(16) uint8_t gMemory[kMemorySize];

void MemoryReset() { std::memset(gMemory, 0, sizeof gMemory); }
