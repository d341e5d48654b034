// The sysop's waiting keys into the BIOS keyboard buffer as it has room.
#include "platform/host/key_queue.h"

#include "platform/bios/bios_keyboard.h"

void MoveKeysToBios(std::deque<QueuedKey>& keys) {
  while (!keys.empty() && BiosKeyboardRoom() > 0) {
    BiosKeyboardPushWithShift(keys.front().word, keys.front().flags);
    keys.pop_front();
  }
}
