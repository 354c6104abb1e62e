// A click-free side-tone oscillator: a sine whose gate opens and closes with
// a raised-cosine ramp (about 5 ms), so keying never clicks. Frequency
// changes keep the phase continuous. Used by every sink that makes samples
// (the sound card, audio files).
//
// The sine comes from a rotating unit vector and the ramp from a table made
// at construction, so a sample costs a few multiplications: the offline
// renderer makes hours of tone in seconds, and Render never allocates.
//
// Threads: one owner thread (the audio thread, or the render loop).
#pragma once

#include <cstddef>
#include <vector>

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
  // One sample on: the phase vector times the step's.
  void Turn() {
    const double re = re_ * stepRe_ - im_ * stepIm_;
    im_ = re_ * stepIm_ + im_ * stepRe_;
    re_ = re;
  }

  double sampleRate_;
  int rampSamples_;
  std::vector<float> gain_;  // amplitude x raised cosine, per ramp step 0..rampSamples_
  int ramp_ = 0;             // 0 = silent .. rampSamples_ = full level
  bool on_ = false;
  // The oscillator's phase as a unit vector (cos, sin), turned each sample
  // by the step's (cos, sin).
  double re_ = 1.0, im_ = 0.0;
  double stepRe_ = 1.0, stepIm_ = 0.0;
};
