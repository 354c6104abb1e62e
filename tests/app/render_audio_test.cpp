// End to end: the side tone in the audio file, read back with libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include "render_fixture.h"

namespace {

constexpr std::size_t PerMs = 48;  // samples per tick at 48 kHz

double Peak(const std::vector<float>& s, std::size_t fromMs, std::size_t toMs) {
  double peak = 0;
  for (std::size_t i = fromMs * PerMs; i < toMs * PerMs && i < s.size(); ++i) {
    peak = std::max(peak, std::abs(static_cast<double>(s[i])));
  }
  return peak;
}

// Frequency from the sign changes between two times.
double ZeroCrossingHz(const std::vector<float>& s, std::size_t fromMs, std::size_t toMs) {
  int crossings = 0;
  for (std::size_t i = fromMs * PerMs + 1; i < toMs * PerMs; ++i) {
    if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
  }
  return crossings / 2.0 / (double(toMs - fromMs) / 1000.0);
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
                                           FormatCase{"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}),
                         [](const auto& test) { return std::string(test.param.Name).substr(2); });

}  // namespace
