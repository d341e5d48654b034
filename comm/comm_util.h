// Small shared routines of the comm, modem and transfer layers: allocation
// that reports failure instead of ending the program, the range test, access
// to AsyncStatus and the open mode for files that are sent.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

// Allocation never throws and never ends the program: a request that cannot
// be met gives nil. A request of zero bytes is served as one byte.
void* CommAlloc(std::size_t size);
void CommFree(void* block);

// Allocates size bytes; false and a nil reference when there is no memory.
bool TryAllocate(void*& ref, uint16_t size);
// Frees the block if ref is not nil, then sets ref to nil.
void ReleaseBlock(void*& ref, uint16_t size);

// A value-initialised record from CommAlloc, or nil.
template <class T>
T* CommNew() {
  void* block = CommAlloc(sizeof(T));
  return block != nullptr ? new (block) T{} : nullptr;
}
template <class T>
void CommDelete(T*& rec) {
  if (rec == nullptr) return;
  rec->~T();
  CommFree(rec);
  rec = nullptr;
}

// Installs the allocation-failure rule (start-up): CommAlloc yields nil.
void InstallAllocationRule();
// Test hook: the allocation after `successes` more successful ones fails
// (and every later one succeeds again); a negative count never fails.
void CommAllocFailAfter(int successes);

inline bool Between(uint16_t v, uint16_t lo, uint16_t hi) { return lo <= v && v <= hi; }

uint16_t GetAsyncStatus();
void SetAsyncStatus(uint16_t status);

// DOS open mode for files that are sent: read access, deny none.
constexpr uint8_t kTransferFileMode = 0x40;
inline uint8_t TransferFileMode() { return kTransferFileMode; }
