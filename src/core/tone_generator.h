// A click-free side-tone oscillator: a sine whose gate opens and closes with
// a raised-cosine ramp (about 5 ms), so keying never clicks. Frequency
// changes keep the phase continuous. Used by every sink that makes samples
// (the sound card, audio files).
//
// The sine comes from a rotating unit vector and the ramp from a table made
// at construction, so a sample costs a few multiplications: the offline
// renderer makes hours of tone in seconds, and Render never allocates. At
// full level the vector turns a block of Lanes samples at a time, each
// sample of the block from the block's first phase and a power of the step
// made when the frequency is set, so the block's samples are independent of
// each other and the compiler computes them side by side.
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

  static constexpr int Lanes = 8;

  double sampleRate_;
  double frequencyHz_ = 0.0;  // the step's, 0 before the first
  int rampSamples_;
  std::vector<float> gain_;  // amplitude x raised cosine, per ramp step 0..rampSamples_
  int ramp_ = 0;             // 0 = silent .. rampSamples_ = full level
  bool on_ = false;
  // The oscillator's phase as a unit vector (cos, sin), turned each sample
  // by the step's (cos, sin).
  double re_ = 1.0, im_ = 0.0;
  double stepRe_ = 1.0, stepIm_ = 0.0;
  // The step to the power k, for k in 0..Lanes - 1, and to the power Lanes.
  double powerRe_[Lanes] = {1.0}, powerIm_[Lanes] = {};
  double blockRe_ = 1.0, blockIm_ = 0.0;
};
