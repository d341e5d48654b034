// The BIOS keyboard: the type-ahead buffer of char/scan words in the BIOS data
// area, the shift flags at 0040:0017 and the INT 16h services over them. It is
// not the host side: the terminal's key decoder pushes words in here.
#pragma once
#include <cstdint>

// Shift flag bits of the byte at 0040:0017.
constexpr uint8_t kShiftRight = 0x01;  // right shift held
constexpr uint8_t kShiftLeft = 0x02;   // left shift held
constexpr uint8_t kShiftCtrl = 0x04;   // either ctrl held
constexpr uint8_t kShiftAlt = 0x08;    // either alt held
constexpr uint8_t kShiftKeyMask = 0x0F;
// Bits of the byte at 0040:0018.
constexpr uint8_t kShift2LeftCtrl = 0x01;
constexpr uint8_t kShift2LeftAlt = 0x02;

// Empties the buffer, sets its start and end pointers, clears the shift flags
// and puts the INT 16h handler on its vector. Part of machine boot.
void KeyboardSetup();

// Appends a key (character in the low byte, scan code in the high byte).
// False when the buffer is full; the key is then lost, as on a PC.
bool BiosKeyboardPush(uint16_t charScanWord);

// The same, for a key that was typed with Shift, Ctrl or Alt held (bits as
// above): the shift flags show those bits from the moment the key reaches
// the head of the buffer until the program has read it and asks again, so a
// Shift+Up can be told from Up at the moment it is handled.
bool BiosKeyboardPushWithShift(uint16_t charScanWord, uint8_t shiftFlags);

// Number of keys that still fit.
int BiosKeyboardRoom();
bool BiosKeyboardHasKey();

// Sets the four key bits of 0040:0017 (and the left ctrl/alt bits of
// 0040:0018) directly; the lock bits stay as they are.
void BiosSetShiftFlags(uint8_t shiftFlags);
uint8_t BiosShiftFlags();
