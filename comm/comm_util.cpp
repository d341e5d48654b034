// Allocation with the failure rule on the run time's heap, and the
// AsyncStatus accessors.
#include "comm/comm_util.h"

#include "comm/port.h"
#include "platform/dos/dos_heap.h"

namespace {

int gFailAfter = -1;  // successes before an injected failure; < 0 never

bool InjectedFailure() {
  if (gFailAfter < 0) return false;
  if (gFailAfter == 0) {
    gFailAfter = -1;
    return true;
  }
  --gFailAfter;
  return false;
}

}  // namespace

void* CommAlloc(std::size_t size) {
  if (InjectedFailure()) return nullptr;
  // The run time's heap in the door's own memory, which goes out and comes
  // back with the door when it is swapped out for a child program.
  return HeapAlloc(size);
}

void CommFree(void* block) { HeapFree(block); }

bool TryAllocate(void*& ref, uint16_t size) {
  ref = CommAlloc(size);
  return ref != nullptr;
}

void ReleaseBlock(void*& ref, uint16_t /*size*/) {
  if (ref == nullptr) return;
  CommFree(ref);
  ref = nullptr;
}

void InstallAllocationRule() { gFailAfter = -1; }

void CommAllocFailAfter(int successes) { gFailAfter = successes; }

uint16_t GetAsyncStatus() { return AsyncStatus; }
void SetAsyncStatus(uint16_t status) { AsyncStatus = status; }
