// End to end: the side tone in the audio file, read back with libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include "render_fixture.h"

namespace {

constexpr std::size_t PerMs = 48;  // samples per tick at 48 kHz

// The sample at which millisecond ms begins, at a rate in Hz.
std::size_t At(std::size_t ms, int rateHz = 48000) {
  return ms * static_cast<std::size_t>(rateHz) / 1000;
}

double Peak(const std::vector<float>& s, std::size_t fromMs, std::size_t toMs, int rateHz = 48000) {
  double peak = 0;
  for (std::size_t i = At(fromMs, rateHz); i < At(toMs, rateHz) && i < s.size(); ++i) {
    peak = std::max(peak, std::abs(static_cast<double>(s[i])));
  }
  return peak;
}

// Frequency from the sign changes between two times.
double ZeroCrossingHz(const std::vector<float>& s, std::size_t fromMs, std::size_t toMs,
                      int rateHz = 48000) {
  int crossings = 0;
  for (std::size_t i = At(fromMs, rateHz) + 1; i < At(toMs, rateHz); ++i) {
    if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
  }
  return crossings / 2.0 / (double(toMs - fromMs) / 1000.0);
}

// The largest step from one sample to the next: a click is a step far
// larger than the tone itself makes.
double LargestStep(const std::vector<float>& s) {
  double step = 0;
  for (std::size_t i = 1; i < s.size(); ++i) {
    step = std::max(step, std::abs(static_cast<double>(s[i]) - s[i - 1]));
  }
  return step;
}

// T at 5 WPM, pitch 600: key down from 1 ms for the dah (720 + 1 ms), then
// the character gap and its end (720 + 2 ms); the run is at rest at 1444 ms.
TEST_F(RenderTest, WavHoldsTheToneForTheKeyDownAndLastsTheRun) {
  const RenderRun r = Run({"-o", PathOf("t.wav"), "--wpm", "5", "--pitch", "600", "T"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const Audio a = ReadAudio(PathOf("t.wav"));
  EXPECT_EQ(a.Format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(a.SampleRate, 48000);
  EXPECT_EQ(a.Channels, 1);
  ASSERT_EQ(a.Samples.size(), (1 + 721 + 722) * PerMs);
  EXPECT_EQ(Peak(a.Samples, 0, 1), 0.0);
  EXPECT_GT(Peak(a.Samples, 1, 2), 0.0);  // the ramp begins with the key
  EXPECT_NEAR(Peak(a.Samples, 10, 720), 0.5, 0.01);
  EXPECT_NEAR(ZeroCrossingHz(a.Samples, 10, 720), 1193180.0 / 1988, 1.5);
  EXPECT_EQ(Peak(a.Samples, 722 + 6, 1444), 0.0);  // silent once the 5 ms ramp is down
}

TEST_F(RenderTest, NoSidetoneGivesSilence) {
  ASSERT_EQ(Run({"-o", PathOf("s.wav"), "--no-sidetone", "PARIS"}).Status, 0);
  const Audio a = ReadAudio(PathOf("s.wav"));
  ASSERT_FALSE(a.Samples.empty());
  EXPECT_EQ(Peak(a.Samples, 0, a.Samples.size() / PerMs), 0.0);
}

struct FormatCase {
  const char* Name;
  int Format;
};

class AudioFormats : public RenderTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(AudioFormats, FollowTheExtension) {
  const std::string path = PathOf(GetParam().Name);
  ASSERT_EQ(Run({"-o", path, "--pitch", "700", "A"}).Status, 0);
  const Audio a = ReadAudio(path);
  EXPECT_EQ(a.Format, GetParam().Format);
  EXPECT_EQ(a.SampleRate, 48000);
  EXPECT_EQ(a.Samples.size(), 390 * PerMs);  // A: 1 + 389 ms
  EXPECT_NEAR(ZeroCrossingHz(a.Samples, 105, 240), 1193180.0 / 1704, 8.0);
}

INSTANTIATE_TEST_SUITE_P(Extensions, AudioFormats,
                         ::testing::Values(FormatCase{"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                                           FormatCase{"a.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                           FormatCase{"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                                           FormatCase{"a.mp3",
                                                      SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III}),
                         [](const auto& test) { return std::string(test.param.Name).substr(2); });

struct RateCase {
  const char* Name;
  int RateHz;
  double Tolerance;  // of the level: what the codec leaves of the sine
};

class SampleRates : public RenderTest, public ::testing::WithParamInterface<RateCase> {};

// "TEST" at 20 WPM at each rate: as long as the run in keyer time to the
// sample, at the pitch, at full level while the key is down, and free of
// clicks (the ramps make no step larger than the sine's own).
TEST_P(SampleRates, KeepKeyerTimeAndTheClickFreeTone) {
  const RateCase& c = GetParam();
  const std::string path = PathOf(c.Name);
  const RenderRun r = Run({"-o", path, "--edges", PathOf("e.csv"), "--rate",
                           std::to_string(c.RateHz), "--wpm", "20", "--pitch", "700", "TEST"});
  ASSERT_EQ(r.Status, 0) << r.Err;
  const auto key = LineEdges(ReadEdges(PathOf("e.csv")), "key");
  ASSERT_EQ(key.size(), 12u);
  const Audio a = ReadAudio(path);
  EXPECT_EQ(a.SampleRate, c.RateHz);
  // The run's length: the last key-up, then the character gap and its end.
  const std::uint64_t runMs = key.back().TimeMs + 180 + 2;
  EXPECT_EQ(a.Samples.size(), At(runMs, c.RateHz));
  // The first T's dah, away from its ramps.
  const std::size_t down = key[0].TimeMs, up = key[1].TimeMs;
  EXPECT_NEAR(Peak(a.Samples, down + 10, up - 10, c.RateHz), 0.5, c.Tolerance);
  EXPECT_NEAR(ZeroCrossingHz(a.Samples, down + 10, up - 10, c.RateHz), 1193180.0 / 1704, 8.0);
  EXPECT_LT(Peak(a.Samples, down, down + 1, c.RateHz), 0.1);  // the ramp, not a step
  EXPECT_LE(Peak(a.Samples, up + 6, key[2].TimeMs, c.RateHz),
            c.Tolerance);  // silent after the ramp
  const double sineStep = 2 * 3.14159265 * 700 / c.RateHz * 0.5;
  EXPECT_LT(LargestStep(a.Samples), sineStep * 1.05 + c.Tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, SampleRates,
    ::testing::Values(RateCase{"a.wav", 11025, 0.001}, RateCase{"a.flac", 8000, 0.001},
                      RateCase{"a.ogg", 11025, 0.05}, RateCase{"a.mp3", 11025, 0.05},
                      RateCase{"b.mp3", 22050, 0.05}, RateCase{"b.wav", 96000, 0.001}),
    [](const auto& test) {
      std::string name = test.param.Name;
      return name.substr(2) + std::to_string(test.param.RateHz);
    });

}  // namespace
