// Where the side tone goes: the sound card, an audio file, the real PC
// speaker, or nowhere. The PC speaker device decodes the engine's timer and
// gate writes and tells its sink the resulting tone.
//
// Threads: SetTone runs under the engine lock (timer, paddle, UI threads) and
// must not block; Silence must be async-signal-safe.
#pragma once

class ToneSink {
 public:
  virtual ~ToneSink() = default;
  // The tone now sounding: frequencyHz when on, silence when off. Called only
  // when either changes.
  virtual void SetTone(double frequencyHz, bool on) noexcept = 0;
  // Emergency silence: no lock, no allocation.
  virtual void Silence() noexcept { SetTone(0.0, false); }
};
