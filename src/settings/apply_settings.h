// Pushing the settings record into the engine: ApplySettings' engine calls in
// their fixed order, with the paddle thread started or stopped. No widgets;
// the dialog adds the tool bar's height. UI thread.
#pragma once

#include <array>
#include <cstdint>

#include "settings/settings_file.h"

// Where LPT1 and LPT2 sit on the I/O space (their base addresses): where
// discovery found them, else at their classic bases 0x378 and 0x278 (or
// 0x3BC when the other port already has that one). A port not found is the
// simulated one the devices keep there.
std::array<std::uint16_t, 2> PortSlotBases(const std::array<std::uint16_t, 2>& lptControlPort);

// Who polls the paddle: the paddle thread, or the caller on its own clock
// (the render tool).
enum class PaddlePolling { Thread, Caller };

// SetKeyPort, SetWPM, SetWeight, SetSideTone, SetPaddleReverse,
// SetLoopInterval, SetLoopMax, SetPitch, SetPaddlePort with the paddle thread
// started or stopped (with PaddlePolling::Caller no thread is started),
// SetPTTEnabled, SetPTTTimes, then the [Keying] options: SetPaddleMode,
// SetDitDahRatio, SetFarnsworthWpm, SetKeyCompensation. Integers go to the
// engine cut to 16 bits, as its setters take them.
//
// A chosen port that was not found keys the simulated port kept in its slot
// (PortSlotBases) and never address 0; the paddle is then read from no port,
// though its thread runs while the paddle is enabled. A Port other than 0 or
// 1 leaves the key port where it is.
void ApplyPrefsToEngine(const TPrefs& prefs, const std::array<std::uint16_t, 2>& lptControlPort,
                        PaddlePolling polling = PaddlePolling::Thread);
