// Pushing the settings record into the engine: ApplySettings' engine calls in
// their fixed order, with the paddle thread started or stopped. No widgets;
// the dialog adds the tool bar's height. UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "settings/settings_file.h"

// The chosen port's control register: LptControlPort's entry for Prefs.Port 0
// (LPT1) or 1 (LPT2); nothing for another Port value or an entry of 0 (the
// port was not found).
std::optional<std::uint16_t> ChosenControlPort(const TPrefs& prefs,
                                               const std::array<std::uint16_t, 2>& lptControlPort);

// SetKeyPort, SetWPM, SetWeight, SetSideTone, SetPaddleReverse,
// SetLoopInterval, SetLoopMax, SetPitch, SetPaddlePort with the paddle thread
// started or stopped, SetPTTEnabled, SetPTTTimes. Integers go to the engine
// cut to 16 bits, as its setters take them.
//
// A chosen port that was not found leaves the key port where it is: the
// engine keeps keying the port it keys now (the simulated one at start-up)
// and never gets address 0; the paddle is then read from no port, though its
// thread runs while the paddle is enabled.
void ApplyPrefsToEngine(const TPrefs& prefs, const std::array<std::uint16_t, 2>& lptControlPort);
