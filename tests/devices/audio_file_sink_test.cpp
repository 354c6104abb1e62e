#include "devices/audio_file_sink.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <vorbis/vorbisenc.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/tone_generator.h"
#include "platform/staged_file.h"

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

// The Ogg pages of a file: each page's header fields.
struct OggPage {
  std::uint8_t Flags;  // 2: first page of the stream, 4: last
  std::uint64_t Granule;
  std::uint32_t Serial;
  std::string Body;
};
std::vector<OggPage> OggPages(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b{std::istreambuf_iterator<char>(in), {}};
  std::vector<OggPage> pages;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(b[i]); };
  const auto le = [&](std::size_t at, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | byte(at + static_cast<std::size_t>(i));
    return v;
  };
  for (std::size_t at = 0; at + 27 <= b.size();) {
    if (b.compare(at, 4, "OggS") != 0) {
      ADD_FAILURE() << "no page at byte " << at;
      break;
    }
    const std::size_t segments = byte(at + 26);
    std::size_t body = 0;
    for (std::size_t k = 0; k < segments; ++k) body += byte(at + 27 + k);
    const std::size_t start = at + 27 + segments;
    pages.push_back({byte(at + 5), le(at + 6, 8), static_cast<std::uint32_t>(le(at + 14, 4)),
                     b.substr(start, body)});
    at = start + body;
  }
  return pages;
}

// Keyed tone as the render makes it: 60 ms on, 60 ms off, for 1.2 s, then
// 0.6 s of silence and 1.2 s more: three seconds at the rate.
void RenderKeyedTone(AudioFileSink& sink) {
  for (int element = 0; element < 20; ++element) {
    if (element == 10) sink.Advance(600);
    sink.SetTone(800.0, true);
    sink.Advance(60);
    sink.SetTone(800.0, false);
    sink.Advance(60);
  }
}

// The Ogg file is one Vorbis stream at the sink's quality: one serial
// number, the first page marked first and the last last, the header's
// nominal bit rate what the encoder gives that quality, and the last
// granule position the samples rendered. Read back, it holds the same
// samples as the WAV would, up to coding error far under the tone, and
// silence stays exact zeros.
TEST_F(AudioFileSinkTest, OggIsOneVorbisStreamAtItsQualityAndKeepsTheTone) {
  for (const int rate : {48000, 11025}) {
    SCOPED_TRACE(rate);
    const std::string ogg = (dir_ / "t.ogg").string(), wav = (dir_ / "t.wav").string();
    for (const std::string& path : {ogg, wav}) {
      AudioFileSink sink(rate);
      ASSERT_EQ(sink.Open(path), "");
      RenderKeyedTone(sink);
      ASSERT_EQ(sink.Finish(), "");
    }
    const std::vector<OggPage> pages = OggPages(ogg);
    ASSERT_GE(pages.size(), 3u);
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].Serial, pages[0].Serial) << i;
      EXPECT_EQ(pages[i].Flags & 2, i == 0 ? 2 : 0) << i;
      EXPECT_EQ(pages[i].Flags & 4, i + 1 == pages.size() ? 4 : 0) << i;
    }
    EXPECT_EQ(pages.back().Granule, 3u * static_cast<std::uint64_t>(rate));
    // The identification header: "\x01vorbis", version, channels, rate,
    // then the maximum, nominal and minimum bit rates.
    const std::string& id = pages[0].Body;
    ASSERT_EQ(id.compare(0, 7, "\x01vorbis"), 0);
    std::int32_t nominal = 0;
    std::memcpy(&nominal, id.data() + 20, 4);
    vorbis_info expected;
    vorbis_info_init(&expected);
    ASSERT_EQ(vorbis_encode_init_vbr(&expected, 1, rate, AudioFileSink::VorbisQuality), 0);
    EXPECT_EQ(nominal, expected.bitrate_nominal);
    vorbis_info_clear(&expected);

    const std::vector<float> decoded = Read(ogg), exact = Read(wav);
    ASSERT_EQ(decoded.size(), exact.size());
    double tone = 0, error = 0;
    for (std::size_t i = 0; i < exact.size(); ++i) {
      tone += double(exact[i]) * exact[i];
      error += (double(decoded[i]) - exact[i]) * (double(decoded[i]) - exact[i]);
    }
    EXPECT_GT(10 * std::log10(tone / error), 30.0);  // dB of tone over coding error
    // The long silence, 200 ms clear of the tones around it.
    const auto ms = [rate](int t) { return static_cast<std::size_t>(t) * rate / 1000; };
    for (std::size_t i = ms(1400); i < ms(1600); ++i) ASSERT_EQ(decoded[i], 0.0f) << i;
  }
}

// A write that fails mid-stream is the sink's error, naming the file and
// the reason, and leaves nothing behind; so does one that fails on the
// headers, at Open.
TEST_F(AudioFileSinkTest, OggWriteFailuresNameTheFileAndLeaveNothing) {
  struct FailingWrites : StagedFileOps {
    int Left;  // writes that succeed first
    explicit FailingWrites(int left) : Left(left) {}
    ssize_t Write(int fd, const void* data, std::size_t size) override {
      if (Left-- > 0) return StagedFileOps::Write(fd, data, size);
      errno = ENOSPC;
      return -1;
    }
  };
  const std::string path = (dir_ / "t.ogg").string();
  const std::string full = "cannot write \"" + path + "\": " + std::strerror(ENOSPC);
  {
    FailingWrites ops(1);  // the headers only
    AudioFileSink sink(48000, &ops);
    ASSERT_EQ(sink.Open(path), "");
    sink.SetTone(800.0, true);
    sink.Advance(60000);  // a minute of tone: pages enough for several writes
    EXPECT_EQ(sink.Finish(), full);
  }
  EXPECT_EQ(FileCount(), 0u);
  FailingWrites none(0);
  AudioFileSink sink(48000, &none);
  EXPECT_EQ(sink.Open(path), full);
  EXPECT_EQ(FileCount(), 0u);
}

// The files libsndfile writes fail the same way when the disk takes no
// more (here: the file may grow no further): the sink's error names the
// file and the reason, and nothing is left behind. When the MP3 encoder's
// writes fail, libsndfile still counts every sample as written: only its
// error state tells.
TEST_F(AudioFileSinkTest, WriteFailuresNameTheFileAndLeaveNothing) {
  // Writes beyond the limit fail with EFBIG; the signal that would end the
  // process is ignored meanwhile.
  struct FileSizeLimit {
    rlimit Saved{};
    void (*Handler)(int);
    explicit FileSizeLimit(rlim_t bytes) {
      getrlimit(RLIMIT_FSIZE, &Saved);
      Handler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit limit = Saved;
      limit.rlim_cur = bytes;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
      setrlimit(RLIMIT_FSIZE, &Saved);
      std::signal(SIGXFSZ, Handler);
    }
  };
  for (const char* name : {"t.wav", "t.flac", "t.mp3"}) {
    SCOPED_TRACE(name);
    const std::string path = (dir_ / name).string();
    std::string error;
    {
      AudioFileSink sink;
      ASSERT_EQ(sink.Open(path), "");
      const FileSizeLimit limit(1 << 14);
      sink.SetTone(800.0, true);
      sink.Advance(60000);  // a minute of tone: far more than the limit
      error = sink.Finish();
    }
    EXPECT_EQ(error.rfind("cannot write \"" + path + "\": ", 0), 0u) << error;
    EXPECT_NE(error.find(std::strerror(EFBIG)), std::string::npos) << error;
    EXPECT_EQ(FileCount(), 0u);
  }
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

// At full level the generator turns the phase a block at a time; one
// sample per call takes the sample-by-sample path. Both give the same
// tone, to float precision, through ramps, a frequency change and silence.
TEST(ToneGeneratorTest, BlocksGiveTheSamplesOneAtATimeGives) {
  for (const double rate : {11025.0, 48000.0}) {
    SCOPED_TRACE(rate);
    ToneGenerator blocks(rate), single(rate);
    std::vector<float> a, b;
    const auto render = [&](double hz, bool on, std::size_t frames) {
      blocks.Set(hz, on);
      single.Set(hz, on);
      const std::size_t at = a.size();
      a.resize(at + frames);
      b.resize(at + frames);
      blocks.Render(a.data() + at, frames);
      for (std::size_t i = 0; i < frames; ++i) single.Render(b.data() + at + i, 1);
    };
    render(800.0, true, 4803);
    render(1250.0, true, 2999);
    render(1250.0, false, 1000);
    render(600.0, true, 5000);
    double peak = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_NEAR(a[i], b[i], 1e-6) << i;
      peak = std::max(peak, double(std::abs(a[i])));
    }
    EXPECT_NEAR(peak, 0.5, 1e-4);
  }
}

}  // namespace
