#include "settings/apply_settings.h"

#include "keyer/keyer_control.h"
#include "keyer/paddle.h"
#include "keyer/port_output.h"

namespace {

std::uint16_t Low16(std::int32_t value) { return static_cast<std::uint16_t>(value); }

}  // namespace

std::optional<std::uint16_t> ChosenControlPort(
    const TPrefs& prefs, const std::array<std::uint16_t, 2>& lptControlPort) {
  if (prefs.Port != 0 && prefs.Port != 1) return std::nullopt;
  const std::uint16_t entry = lptControlPort[static_cast<std::size_t>(prefs.Port)];
  if (entry == 0) return std::nullopt;
  return entry;
}

void ApplyPrefsToEngine(const TPrefs& prefs, const std::array<std::uint16_t, 2>& lptControlPort) {
  const std::optional<std::uint16_t> port = ChosenControlPort(prefs, lptControlPort);
  if (port) SetKeyPort(*port);
  SetWPM(Low16(prefs.Speed));
  SetWeight(Low16(prefs.Weight));
  SetSideTone(prefs.SideTone);
  SetPaddleReverse(prefs.PaddleReverse);
  SetLoopInterval(prefs.LoopInterval);
  SetLoopMax(Low16(prefs.LoopMax));
  SetPitch(prefs.Pitch);
  if (prefs.PaddleEnabled) {
    SetPaddlePort(port ? static_cast<std::uint16_t>(*port - 1) : 0);  // status register
    StartPaddleThread();
  } else {
    SetPaddlePort(0);
    StopPaddleThread();
  }
  SetPTTEnabled(prefs.PTTEnabled);
  SetPTTTimes(Low16(prefs.PTTBefore), Low16(prefs.PTTAfter));
}
