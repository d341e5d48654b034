// The PC speaker: tones are silent on Linux. A tone long enough to be a beep
// may ring the terminal bell through a hook the terminal side sets.
#pragma once
#include <cstdint>

// Rung when a tone of at least 50 ms ends; null (nothing) by default.
extern void (*speakerBellHook)();

void Sound(uint16_t hz);  // the speaker on at a frequency
void NoSound();           // the speaker off
// Waits while a tone sounds. On the virtual clock it advances the clock
// instead of waiting; on the real clock it sleeps (never spins).
void SpeakerDelayMs(uint16_t ms);
// The beep the BIOS gives for BEL on the console.
void SpeakerBeep();

uint16_t SpeakerFrequency();  // 0 while silent
// Silent again, pending time dropped; the bell hook stays (tests).
void SpeakerReset();
