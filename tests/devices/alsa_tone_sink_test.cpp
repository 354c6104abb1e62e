// The sound-card side tone for real, through alsa-lib's file plugin (over
// its null device), which captures every sample the sink plays.
#include "devices/alsa_tone_sink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "alsa_configs.h"
#include "support/temp_path.h"

namespace {

class AlsaConfigRelease : public ::testing::Environment {
 public:
  void TearDown() override { ReleaseAlsaConfig(); }
};
[[maybe_unused]] auto* const alsaRelease =
    ::testing::AddGlobalTestEnvironment(new AlsaConfigRelease);

constexpr double Full = 0.5 * 32767;  // the generator's amplitude in samples
const double Hz800 = 1193180.0 / 1491;
const double Hz600 = 1193180.0 / 1988;

// Waits for the audio thread; the limit only stops a hung test.
template <class Done>
bool WaitFor(Done done) {
  for (int i = 0; i < 20000 && !done(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

struct Burst {
  std::size_t Begin, End;  // [Begin, End): first to last non-zero sample
};

// Tones separated by at least minGap zero samples.
std::vector<Burst> Bursts(const std::vector<std::int16_t>& s, std::size_t minGap) {
  std::vector<Burst> bursts;
  std::size_t zeros = minGap;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == 0) {
      ++zeros;
      continue;
    }
    if (zeros >= minGap) {
      bursts.push_back({i, i + 1});
    } else {
      bursts.back().End = i + 1;
    }
    zeros = 0;
  }
  return bursts;
}

// From the upward zero crossings, interpolated between samples.
double FrequencyHz(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end,
                   double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (std::size_t i = begin + 1; i < end; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      const double t = double(i - 1) + double(-s[i - 1]) / (s[i] - s[i - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

int Peak(const std::vector<std::int16_t>& s, std::size_t begin, std::size_t end) {
  int peak = 0;
  for (std::size_t i = begin; i < end; ++i) peak = std::max(peak, std::abs(int{s[i]}));
  return peak;
}

TEST(AlsaToneSink, PlaysAClickFreeSineAtTheDecodedFrequencyOnlyWhileGated) {
  TempPath raw(".raw");
  auto opened = AlsaToneSink::Open("tavok_capture", CapturePcmConfig(raw.str()));
  ASSERT_NE(opened.Device, nullptr) << opened.Error;
  AlsaToneSink& sink = *opened.Device;
  const double rate = sink.Rate();
  const auto frames = [&](double seconds) { return static_cast<std::uint64_t>(seconds * rate); };
  EXPECT_TRUE(sink.Parked());

  sink.SetTone(Hz800, true);
  ASSERT_TRUE(WaitFor([&] { return sink.FramesWritten() >= frames(0.2); }));
  std::uint64_t mark = sink.FramesWritten();
  sink.SetTone(Hz600, true);  // a pitch change while sounding
  ASSERT_TRUE(WaitFor([&] { return sink.FramesWritten() >= mark + frames(0.1); }));
  sink.SetTone(Hz600, false);
  ASSERT_TRUE(WaitFor([&] { return sink.Parked(); }));
  mark = sink.FramesWritten();
  sink.SetTone(Hz800, true);
  ASSERT_TRUE(WaitFor([&] { return sink.FramesWritten() >= mark + frames(0.06); }));
  sink.SetTone(Hz800, false);
  ASSERT_TRUE(WaitFor([&] { return sink.Parked(); }));
  const unsigned long period = sink.PeriodFrames(), buffer = sink.BufferFrames();
  opened.Device.reset();

  const std::string bytes = raw.Read();
  std::vector<std::int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  const std::vector<Burst> bursts = Bursts(s, period);
  ASSERT_EQ(bursts.size(), 2u) << "one tone per gate";
  // At rest the stream stops a while after the tone's tail has played: the
  // silence between the tones is that while and at most two periods more,
  // however long the keyer stayed silent.
  const std::size_t park = frames(AlsaToneSink::ParkAfterSilenceMs / 1000.0);
  ASSERT_GE(park, buffer);
  const std::size_t gap = bursts[1].Begin - bursts[0].End;
  EXPECT_GE(gap, park);
  EXPECT_LE(gap, park + 2 * period);

  const std::size_t ramp = frames(0.005), halfMs = frames(0.0005);
  for (const Burst& b : bursts) {
    SCOPED_TRACE(b.Begin);
    ASSERT_GT(b.End - b.Begin, 4 * ramp);
    // No click: no step is steeper than the sine's own steepest slope.
    int steepest = 0;
    for (std::size_t i = b.Begin; i + 1 < b.End; ++i) {
      steepest = std::max(steepest, std::abs(s[i + 1] - s[i]));
    }
    EXPECT_LE(steepest, 2 * M_PI * Hz800 * Full / rate * 1.02 + 2);
    // The gate opens and closes over the ramp: small at either end, full
    // only once the ramp is over, rising all the way.
    EXPECT_LT(Peak(s, b.Begin, b.Begin + halfMs), 0.05 * Full);
    EXPECT_LT(Peak(s, b.End - halfMs, b.End), 0.05 * Full);
    EXPECT_LT(Peak(s, b.Begin, b.Begin + ramp / 2), 0.6 * Full);
    EXPECT_NEAR(Peak(s, b.Begin + ramp, b.End - ramp), Full, 0.01 * Full);
    int previous = 0;
    for (std::size_t w = b.Begin; w + halfMs <= b.Begin + ramp; w += halfMs) {
      const int peak = Peak(s, w, w + 2 * halfMs);
      EXPECT_GE(peak, previous) << "the envelope rises at " << w - b.Begin;
      previous = peak;
    }
  }
  const Burst& first = bursts[0];
  EXPECT_NEAR(FrequencyHz(s, first.Begin + ramp, first.Begin + frames(0.15), rate), Hz800, 0.5);
  EXPECT_NEAR(FrequencyHz(s, first.End - frames(0.08), first.End - ramp, rate), Hz600, 0.5);
  const Burst& second = bursts[1];
  EXPECT_NEAR(FrequencyHz(s, second.Begin + ramp, second.End - ramp, rate), Hz800, 0.5);
}

}  // namespace
