// The key decoder: bytes typed on the real terminal (ASCII, UTF-8, and the
// escape sequences of xterm, vt220, rxvt and the Linux console) turned into
// BIOS char/scan words with their shift flags. It does no I/O of its own.
#pragma once
#include <cstddef>
#include <cstdint>

// The few sequences whose meaning differs between terminal families: the
// vt220 numbers 25~..34~ (F13..F20) are Shift+F1..F8 on the Linux console and
// xterm, but Shift+F3..F10 on rxvt, whose Shift+F1/F2 send F11/F12.
enum class KeyProfile : uint8_t { kStandard, kRxvt };
KeyProfile KeyProfileForTerm(const char* term);  // from $TERM, may be null

// Receives each decoded key: character in the low byte, scan code in the
// high byte (0 and the scan code for an extended key), and the shift bits
// (kShiftLeft, kShiftCtrl, kShiftAlt of bios_keyboard.h) it was typed with.
using KeySinkFn = void (*)(void* context, uint16_t charScanWord, uint8_t shiftFlags);

// How long a lone ESC waits for the rest of a sequence.
constexpr int64_t kEscapeWaitMs = 50;
constexpr std::size_t kMaxSequenceBytes = 24;

struct KeyDecoder {
  KeySinkFn sink = nullptr;
  void* context = nullptr;
  KeyProfile profile = KeyProfile::kStandard;
  uint8_t pending[kMaxSequenceBytes] = {};  // unfinished ESC sequence or UTF-8 character
  std::size_t count = 0;
  std::size_t utf8Needed = 0;  // total length of the UTF-8 character being collected
  bool skipping = false;       // an overlong sequence is being dropped up to its final byte
  int64_t pendingSinceMs = 0;
};

void KeyDecoderInit(KeyDecoder& decoder, KeySinkFn sink, void* context, KeyProfile profile);

// Decodes a chunk of input; a sequence split over chunks is completed by the
// next chunk. `nowMs` is a monotonic host time.
void KeyDecoderFeed(KeyDecoder& decoder, const uint8_t* data, std::size_t size, int64_t nowMs);

// Completes an ESC that has waited kEscapeWaitMs without a continuation.
void KeyDecoderTick(KeyDecoder& decoder, int64_t nowMs);

// Completes whatever is pending now: a lone ESC becomes the ESC key, ESC [
// and ESC O become Alt+[ and Alt+O, anything longer is dropped.
void KeyDecoderFlush(KeyDecoder& decoder);

bool KeyDecoderWaiting(const KeyDecoder& decoder);
