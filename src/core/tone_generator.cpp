#include "core/tone_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

ToneGenerator::ToneGenerator(double sampleRate, double rampMs, float amplitude)
    : sampleRate_(sampleRate),
      rampSamples_(static_cast<int>(std::lround(sampleRate * rampMs / 1000.0))) {
  if (rampSamples_ < 1) rampSamples_ = 1;
  gain_.resize(static_cast<std::size_t>(rampSamples_) + 1);
  for (int r = 0; r <= rampSamples_; ++r) {
    gain_[r] =
        static_cast<float>(amplitude * 0.5 * (1.0 - std::cos(std::numbers::pi * r / rampSamples_)));
  }
}

void ToneGenerator::Set(double frequencyHz, bool on) {
  on_ = on;
  if (frequencyHz > 0 && frequencyHz < sampleRate_ / 2 && frequencyHz != frequencyHz_) {
    frequencyHz_ = frequencyHz;
    const double step = 2.0 * std::numbers::pi * frequencyHz / sampleRate_;
    stepRe_ = std::cos(step);
    stepIm_ = std::sin(step);
    for (int k = 0; k < Lanes; ++k) {
      powerRe_[k] = std::cos(k * step);
      powerIm_[k] = std::sin(k * step);
    }
    blockRe_ = std::cos(Lanes * step);
    blockIm_ = std::sin(Lanes * step);
  }
}

void ToneGenerator::Render(float* out, std::size_t frames) {
  std::size_t i = 0;
  while (i < frames) {
    if (on_ && ramp_ == rampSamples_) {
      // Full level, the common case: nothing to ramp. Sample k of a block
      // is the imaginary part of the block's phase times the step^k.
      const float gain = gain_[ramp_];
      for (; i + Lanes <= frames; i += Lanes) {
        for (int k = 0; k < Lanes; ++k) {
          out[i + static_cast<std::size_t>(k)] =
              gain * static_cast<float>(re_ * powerIm_[k] + im_ * powerRe_[k]);
        }
        const double re = re_ * blockRe_ - im_ * blockIm_;
        im_ = re_ * blockIm_ + im_ * blockRe_;
        re_ = re;
      }
      for (; i < frames; ++i) {
        out[i] = gain * static_cast<float>(im_);
        Turn();
      }
      break;
    }
    if (!on_ && ramp_ == 0) {
      // Silence, the other common case.
      std::fill(out + i, out + frames, 0.0f);
      re_ = 1.0;  // each tone starts at a zero crossing
      im_ = 0.0;
      break;
    }
    // On the ramp, up or down.
    ramp_ += on_ ? 1 : -1;
    if (ramp_ == 0) continue;  // down: the silence branch writes this sample
    out[i++] = gain_[ramp_] * static_cast<float>(im_);
    Turn();
  }
  // Rounding would slowly change the vector's length; put it back on the
  // unit circle once per call.
  const double norm = std::hypot(re_, im_);
  re_ /= norm;
  im_ /= norm;
}
