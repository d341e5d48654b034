// The silent PC speaker. Waits move the virtual clock or sleep on the host
// (never a busy loop); a tone that lasted like a beep rings the bell hook.
#include "platform/devices/speaker.h"

#include <time.h>

#include "platform/core/clock.h"

void (*speakerBellHook)() = nullptr;

namespace {

constexpr uint32_t kBellMinMs = 50;  // key clicks (a few ms) stay silent

uint16_t gFrequencyHz = 0;
uint32_t gToneMs = 0;            // time the current tone has sounded
uint64_t gVirtualMsCarried = 0;  // ms not yet worth a whole virtual tick

}  // namespace

void Sound(uint16_t hz) {
  if (gFrequencyHz == 0) gToneMs = 0;
  gFrequencyHz = hz;
}

void NoSound() {
  bool ring = gFrequencyHz != 0 && gToneMs >= kBellMinMs;
  gFrequencyHz = 0;
  gToneMs = 0;
  if (ring && speakerBellHook != nullptr) speakerBellHook();
}

void SpeakerDelayMs(uint16_t ms) {
  if (ms == 0) return;
  if (gFrequencyHz != 0) gToneMs += ms;
  if (ClockIsVirtual()) {
    // 1675 ticks in 92000 ms; the remainder is kept for the next wait.
    gVirtualMsCarried += static_cast<uint64_t>(ms) * 1675;
    uint64_t ticks = gVirtualMsCarried / 92000;
    gVirtualMsCarried %= 92000;
    if (ticks > 0) ClockAdvanceTicks(static_cast<uint32_t>(ticks));
    return;
  }
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

void SpeakerBeep() {
  Sound(896);
  SpeakerDelayMs(100);
  NoSound();
}

uint16_t SpeakerFrequency() { return gFrequencyHz; }

void SpeakerReset() {
  gFrequencyHz = 0;
  gToneMs = 0;
  gVirtualMsCarried = 0;
}
