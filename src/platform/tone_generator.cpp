/*
 * Render moves a ramp counter one step per sample towards the gate state Set left, and scales a
 * sine by the gain that counter gives.
 */
#include "platform/tone_generator.h"

#include <cmath>
#include <numbers>

ToneGenerator::ToneGenerator(double sampleRate, double rampMs, float amplitude)
    : sampleRate_(sampleRate),
      amplitude_(amplitude),
      rampSamples_(static_cast<int>(std::lround(sampleRate * rampMs / 1000.0))) {
  // Render divides by this count, so a zero ramp still takes one step.
  if (rampSamples_ < 1) rampSamples_ = 1;
}

void ToneGenerator::Set(double frequencyHz, bool on) {
  on_ = on;
  // An out-of-range frequency keeps the previous step.
  if (frequencyHz > 0 && frequencyHz < sampleRate_ / 2) step_ = frequencyHz / sampleRate_;
}

void ToneGenerator::Render(float* out, std::size_t frames) {
  for (std::size_t i = 0; i < frames; ++i) {
    if (on_ && ramp_ < rampSamples_) ++ramp_;
    if (!on_ && ramp_ > 0) --ramp_;
    if (ramp_ == 0) {
      out[i] = 0.0f;
      phase_ = 0.0;  // each tone starts at a zero crossing
      continue;
    }
    // With 240 ramp samples, ramp_ 120 gives gain 0.5 and 240 gives 1.
    const double gain = 0.5 * (1.0 - std::cos(std::numbers::pi * ramp_ / rampSamples_));
    out[i] = static_cast<float>(amplitude_ * gain * std::sin(2.0 * std::numbers::pi * phase_));
    phase_ += step_;
    // One subtraction is enough: Set keeps step_ below 0.5.
    if (phase_ >= 1.0) phase_ -= 1.0;
  }
}
