// The engine's start-up, timing conversion, settings and control operations.
// Threads: the UI thread unless noted; each takes the engine lock.
#pragma once

#include <cstdint>

#include "core/exit_actions.h"

void KeyerInit(std::uint16_t periodMs);
// PTT off, timer stopped, key up, tone off.
void KeyerClose();
// Drives the key line up, PTT off and the tone off from the devices' cached
// states without the lock: async-signal-safe, for a crash-signal handler.
void KeyerEmergencyRelease() noexcept;

// Holding the lines released, for the signals that stop or end a program.
// A hold makes PortOut drop every write and stops the sequencer where it
// stands (the timer parks), so nothing keys again while it lasts; text may
// still be queued. Both take the hold, then KeyerEmergencyRelease:
// async-signal-safe, no lock, any thread.
// KeyerSuspend: until KeyerResume (a stop, SIGTSTP).
void KeyerSuspend() noexcept;
// KeyerSuspendForExit: for good; only ResetKeyerState ends it.
void KeyerSuspendForExit() noexcept;
// Under a hold, releases the lines once more under the lock: a write that
// was under way on another thread when the hold was taken has ended by
// then. Any thread but the handler's.
void KeyerSettleSuspend();
// Ends KeyerSuspend's hold (not an exit's): PTT back on when the engine had
// it on, followed by the PTT delay before the next element; the element the
// stop cut short stays cut. Any thread but the handler's.
void KeyerResume();
bool KeyerSuspended();
// The exit guard's hooks: the functions above.
ExitActions KeyerExitActions();

void SetWPM(std::uint16_t wpm);
void SetWeight(std::uint16_t percent);
// The dah as 3 * ratio / 50 dits, in whole ticks (WinKeyer's ratio byte: 50
// is 1:3, 33 gives 1:1.98, 66 gives 1:3.96). Other values are ignored. The
// gaps do not change.
void SetDitDahRatio(std::uint16_t ratio);
// Farnsworth spacing: characters stay at Wpm while the character gaps (and so
// the word spaces) stretch until the overall speed is wpm. Off when wpm is 0
// or not below Wpm; kept, and applied again as Wpm changes. Above 99 ignored.
void SetFarnsworthWpm(std::uint16_t wpm);
// Adds ms (0..250, others ignored) to every dit and dah the sequencer keys
// and takes it from the gap behind, so the pair keeps its length. Converted
// to ticks like the PTT times; 0 before KeyerInit.
void SetKeyCompensation(std::uint16_t ms);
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
