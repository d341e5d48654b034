// The output primitives under the pipeline: bytes to the caller's port with
// the wait for room, and the clear screen. No carrier check and no code
// translation here; those are DoorWrite's (output.cpp).
#include "runtime/door_send.h"

#include <algorithm>

#include "comm/port.h"
#include "console/ansi_interpreter.h"
#include "platform/core/pstring.h"
#include "runtime/door_state.h"
#include "runtime/time_slice.h"

void DoorClearScreen() {
  if (!door.localMode && !door.clearScreenSequence.empty()) {
    DoorSendBlock(reinterpret_cast<const uint8_t*>(door.clearScreenSequence.data()),
                  door.clearScreenSequence.size());
  }
  ClearLocalScreen();
}

void DoorSendChar(uint8_t ch) {
  PortRec* port = door.comPort;
  if (port == nullptr) return;
  while (true) {
    AsyncStatus = kAsyncOk;
    if (PortTransReady(port)) break;
    // A stub never becomes ready, and a caller who has hung up never drains
    // the buffer: waiting on would hang the door instead of ending it.
    if (AsyncStatus == kAsyncNoDriver) return;
    if (door.carrierCheck && !PortCarrier(port)) return;
    ReleaseTimeSlice();
  }
  PortPutChar(port, ch);
}

void DoorSendBlock(const uint8_t* data, std::size_t length) {
  PortRec* port = door.comPort;
  if (port == nullptr) return;
  while (length > 0) {
    AsyncStatus = kAsyncOk;
    uint16_t room = PortOutFree(port);
    if (AsyncStatus != kAsyncOk) break;  // no buffer figures: one at a time
    if (room == 0) {
      if (door.carrierCheck && !PortCarrier(port)) return;
      ReleaseTimeSlice();
      continue;
    }
    uint16_t chunk = static_cast<uint16_t>(std::min<std::size_t>(room, length));
    uint16_t written = 0;
    PortPutBlockDirect(port, data, chunk, written);
    if (written == 0) break;  // a driver that takes no block
    data += written;
    length -= written;
  }
  for (std::size_t i = 0; i < length; ++i) DoorSendChar(data[i]);
}
