#include "settings/apply_settings.h"

#include <optional>

#include "keyer/keyer_control.h"
#include "keyer/paddle.h"
#include "keyer/port_output.h"

namespace {

std::uint16_t Low16(std::int32_t value) {
  return static_cast<std::uint16_t>(value);
}

constexpr std::array<std::uint16_t, 2> ClassicBases = {0x378, 0x278};
constexpr std::uint16_t SpareBase = 0x3BC;
constexpr std::uint16_t ControlOffset = 2;  // control register = base + 2

// The chosen port's control register: LptControlPort's entry for Prefs.Port 0
// (LPT1) or 1 (LPT2); nothing for another Port value or an entry of 0 (the
// port was not found).
std::optional<std::uint16_t> ChosenControlPort(const TPrefs& prefs,
                                               const std::array<std::uint16_t, 2>& lptControlPort) {
  if (prefs.Port != 0 && prefs.Port != 1) return std::nullopt;
  const std::uint16_t entry = lptControlPort[static_cast<std::size_t>(prefs.Port)];
  if (entry == 0) return std::nullopt;
  return entry;
}

}  // namespace

std::array<std::uint16_t, 2> PortSlotBases(const std::array<std::uint16_t, 2>& lptControlPort) {
  std::array<std::uint16_t, 2> bases{};
  for (std::size_t i = 0; i < 2; ++i) {
    if (lptControlPort[i] != 0)
      bases[i] = static_cast<std::uint16_t>(lptControlPort[i] - ControlOffset);
  }
  for (std::size_t i = 0; i < 2; ++i) {
    if (bases[i] != 0) continue;
    bases[i] = ClassicBases[i] != bases[1 - i] ? ClassicBases[i] : SpareBase;
  }
  return bases;
}

void ApplyPrefsToEngine(const TPrefs& prefs, const std::array<std::uint16_t, 2>& lptControlPort,
                        PaddlePolling polling) {
  const std::optional<std::uint16_t> port = ChosenControlPort(prefs, lptControlPort);
  if (port) {
    SetKeyPort(*port);
  } else if (prefs.Port == 0 || prefs.Port == 1) {
    const std::uint16_t base = PortSlotBases(lptControlPort)[static_cast<std::size_t>(prefs.Port)];
    SetKeyPort(static_cast<std::uint16_t>(base + ControlOffset));
  }
  SetWPM(Low16(prefs.Speed));
  SetWeight(Low16(prefs.Weight));
  SetSideTone(prefs.SideTone);
  SetPaddleReverse(prefs.PaddleReverse);
  SetLoopInterval(prefs.LoopInterval);
  SetLoopMax(Low16(prefs.LoopMax));
  SetPitch(prefs.Pitch);
  if (prefs.PaddleEnabled) {
    SetPaddlePort(port ? static_cast<std::uint16_t>(*port - 1) : 0);  // status register
    if (polling == PaddlePolling::Thread) StartPaddleThread();
  } else {
    SetPaddlePort(0);
    StopPaddleThread();
  }
  SetPTTEnabled(prefs.PTTEnabled);
  SetPTTTimes(Low16(prefs.PTTBefore), Low16(prefs.PTTAfter));
  SetPaddleMode(prefs.PaddleMode);
  SetDitDahRatio(Low16(prefs.Ratio));
  SetFarnsworthWpm(Low16(prefs.FarnsworthWPM));
  SetKeyCompensation(Low16(prefs.KeyCompensation));
}
