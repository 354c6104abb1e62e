#include "devices/audio_file_sink.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/tone_generator.h"

namespace {

class AudioFileSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::path(::testing::TempDir()) / "sink-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::size_t FileCount() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir_), {}));
  }
  std::vector<float> Read(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (f == nullptr) return {};
    std::vector<float> s(static_cast<std::size_t>(info.frames));
    sf_readf_float(f, s.data(), info.frames);
    sf_close(f);
    return s;
  }

  std::filesystem::path dir_;
};

// A tick is exactly 48 samples: a tone set after 10 ticks starts at sample
// 480, and the file holds 48 samples per tick advanced.
TEST_F(AudioFileSinkTest, TicksBecomeSamplesExactly) {
  const std::string path = (dir_ / "t.wav").string();
  AudioFileSink sink;
  ASSERT_EQ(sink.Open(path), "");
  sink.Advance(10);
  sink.SetTone(1000.0, true);
  sink.Advance(20);
  sink.SetTone(1000.0, false);
  for (int i = 0; i < 1000; ++i) sink.Advance(1);
  EXPECT_EQ(sink.FramesRendered(), 1030u * 48);
  ASSERT_EQ(sink.Finish(), "");
  const std::vector<float> s = Read(path);
  ASSERT_EQ(s.size(), 1030u * 48);
  for (std::size_t i = 0; i <= 480; ++i) ASSERT_EQ(s[i], 0.0f) << i;
  EXPECT_NE(s[482], 0.0f);
  // Off after tick 30 and a 5 ms ramp: silent from sample 30 * 48 + 240.
  for (std::size_t i = 30 * 48 + 240; i < s.size(); ++i) ASSERT_EQ(s[i], 0.0f) << i;
}

// At a rate that is no multiple of 1000 the tick ending at t ms ends at
// sample floor(t * rate / 1000): ticks one at a time never drift, and a
// tone set at tick 40 starts at sample 441 (40 * 11.025).
TEST_F(AudioFileSinkTest, TicksAtElevenKilohertzNeverDrift) {
  const std::string path = (dir_ / "t.wav").string();
  AudioFileSink sink(11025);
  ASSERT_EQ(sink.Open(path), "");
  sink.Advance(1);
  EXPECT_EQ(sink.FramesRendered(), 11u);
  sink.Advance(39);
  sink.SetTone(1000.0, true);
  for (int i = 0; i < 960; ++i) sink.Advance(1);
  EXPECT_EQ(sink.FramesRendered(), 11025u);
  ASSERT_EQ(sink.Finish(), "");
  const std::vector<float> s = Read(path);
  ASSERT_EQ(s.size(), 11025u);
  for (std::size_t i = 0; i <= 441; ++i) ASSERT_EQ(s[i], 0.0f) << i;
  EXPECT_NE(s[442], 0.0f);
}

TEST_F(AudioFileSinkTest, FileAppearsOnlyWhenFinished) {
  const std::string path = (dir_ / "t.flac").string();
  {
    AudioFileSink sink;
    ASSERT_EQ(sink.Open(path), "");
    sink.SetTone(800.0, true);
    sink.Advance(500);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_EQ(FileCount(), 0u);  // abandoned: the staged file is gone too
  AudioFileSink sink;
  ASSERT_EQ(sink.Open(path), "");
  sink.Advance(5);
  ASSERT_EQ(sink.Finish(), "");
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(AudioFileSinkTest, OpenFailuresNameTheFile) {
  AudioFileSink sink;
  EXPECT_EQ(sink.Open((dir_ / "t.mp4").string()),
            "cannot write \"" + (dir_ / "t.mp4").string() +
                "\": unknown audio format (use .wav, .flac, .ogg or .mp3)");
  const std::string missing = (dir_ / "no" / "t.wav").string();
  EXPECT_EQ(sink.Open(missing), "cannot create \"" + missing + "\": No such file or directory");
  EXPECT_EQ(FileCount(), 0u);
}

// The oscillator turns a unit vector sample by sample; over ten minutes of
// unbroken tone its level and frequency must not drift.
TEST(ToneGeneratorTest, TenMinutesWithoutDrift) {
  ToneGenerator g(48000.0);
  g.Set(800.0, true);
  std::vector<float> block(48000);
  long crossings = 0;
  float previous = 0.0f;
  float peak = 0.0f;
  for (int second = 0; second < 600; ++second) {
    g.Render(block.data(), block.size());
    peak = 0.0f;
    for (float v : block) {
      if ((previous < 0) != (v < 0)) ++crossings;
      previous = v;
      peak = std::max(peak, std::abs(v));
    }
  }
  EXPECT_NEAR(double(crossings), 2.0 * 800 * 600, 2);
  EXPECT_NEAR(peak, 0.5f, 1e-5f);  // the last second's level
}

}  // namespace
