// The engine's start-up, timing conversion, settings and control operations.
// Threads: the UI thread unless noted; each takes the engine lock.
#pragma once

#include <cstdint>

void KeyerInit(std::uint16_t periodMs);
// PTT off, timer stopped, key up, tone off.
void KeyerClose();
// Drives the key line up, PTT off and the tone off from the devices' cached
// states without the lock: async-signal-safe, for a crash-signal handler.
void KeyerEmergencyRelease() noexcept;

void SetWPM(std::uint16_t wpm);
void SetWeight(std::uint16_t percent);
void SpeedUp();    // also the sequencer's ElemFaster (timer thread)
void SpeedDown();  // also the sequencer's ElemSlower (timer thread)
void SetPTTTimes(std::uint16_t delayMs, std::uint16_t holdMs);
void SetLoopInterval(double seconds);
void SetLoopMax(std::uint16_t count);
void SetPTTEnabled(bool enabled);
void SetSideTone(bool enabled);

void PauseSending();
void ResumeSending();
void AbortSending();
bool IsSending();
bool IsPaused();
