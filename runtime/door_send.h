// The output primitives: bytes to the caller's port, waiting for room, and
// the clear screen. They translate nothing and check no carrier; the full
// pipeline (DoorWrite) is in output.h.
#pragma once
#include <cstddef>
#include <cstdint>

// Sends the clear-screen sequence (unless local, no carrier check, no
// translation) and clears the local window with the current attribute.
void DoorClearScreen();
// Waits for room in the transmitter, then queues one byte. The wait gives
// up when there is no port, when no driver serves the port, or (with carrier
// checking on) when the carrier is gone: the byte is then dropped, and the
// next DoorWrite ends the door for the lost carrier.
void DoorSendChar(uint8_t ch);
// DoorSendChar for each byte of a block, in order, copying as much as the
// transmit buffer has room for at a time. Gives up as DoorSendChar does.
void DoorSendBlock(const uint8_t* data, std::size_t length);
