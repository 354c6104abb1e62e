// A click-free side-tone oscillator: a sine whose gate opens and closes with
// a raised-cosine ramp (about 5 ms), so keying never clicks. Frequency
// changes keep the phase continuous. Used by every sink that makes samples
// (the sound card, audio files).
//
// Threads: one owner thread (the audio thread, or the render loop).
#pragma once

#include <cstddef>

class ToneGenerator {
 public:
  explicit ToneGenerator(double sampleRate, double rampMs = 5.0, float amplitude = 0.5f);

  // Takes effect from the next sample rendered.
  void Set(double frequencyHz, bool on);
  void Render(float* out, std::size_t frames);
  // True when the gate is closed and the ramp has run out.
  bool Silent() const { return !on_ && ramp_ == 0; }
  double SampleRate() const { return sampleRate_; }

 private:
  double sampleRate_;
  float amplitude_;
  int rampSamples_;
  int ramp_ = 0;  // 0 = silent .. rampSamples_ = full level
  bool on_ = false;
  double phase_ = 0.0;  // in cycles, 0..1
  double step_ = 0.0;   // cycles per sample
};
