// The sysop's keys on their way into the BIOS keyboard buffer: the local
// terminal and the attachable console each decode or receive keys faster
// than the buffer's 15 places take them (a paste, a fast typist), and keep
// the rest here. Not the decoding, which is terminal_keys.h's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>

// Past this many waiting keys the source is not read until there is room.
constexpr std::size_t kMaxQueuedKeys = 1024;

struct QueuedKey {
  uint16_t word;  // BIOS char/scan word
  uint8_t flags;  // shift flags with it
};

// As many waiting keys as the BIOS buffer has room for, oldest first.
void MoveKeysToBios(std::deque<QueuedKey>& keys);
