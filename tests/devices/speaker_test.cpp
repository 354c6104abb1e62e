// Every tone sink that can run here behind the PC speaker device, driven by
// the engine's pitch and gate operations and observed where the tone leaves
// the program: none (the device's own state), the simulated speaker's log,
// the real PC speaker's timer and gate ports on the fake kernel, and the
// sound card's tone on ALSA's null device.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "alsa_configs.h"
#include "core/pc_speaker.h"
#include "devices/alsa_tone_sink.h"
#include "devices/pc_speaker_sink.h"
#include "devices/sim_tone_sink.h"
#include "engine_on_io.h"
#include "fake_sys_calls.h"
#include "keyer/port_output.h"
#include "support/temp_path.h"

namespace {

// Equality compares Hz even when the tone is off, and the sinks differ in what they show then.
// Tests for silence therefore look at On alone.
struct ToneSeen {
  bool On = false;
  int Hz = 0;  // meaningful while on
  bool operator==(const ToneSeen&) const = default;
};

void PrintTo(const ToneSeen& t, std::ostream* os) {
  *os << (t.On ? "on at " + std::to_string(t.Hz) + " Hz" : std::string("off"));
}

class SpeakerHarness {
 public:
  virtual ~SpeakerHarness() = default;
  virtual std::unique_ptr<ToneSink> Open() = 0;  // nullptr: no sink
  // The speaker is passed in for the case without a sink, which has nothing else to look at; the
  // other harnesses ignore it.
  virtual ToneSeen Seen(const PcSpeaker& speaker) const = 0;
  // Operations that left the program so far.
  virtual std::size_t Ops() const = 0;
  // Whether Seen still shows the tone once the sink is destroyed.
  virtual bool SeenAfterClose() const { return true; }
};

class NoSinkHarness : public SpeakerHarness {
 public:
  std::unique_ptr<ToneSink> Open() override { return nullptr; }
  ToneSeen Seen(const PcSpeaker& speaker) const override {
    return {speaker.Gated(), static_cast<int>(std::lround(speaker.FrequencyHz()))};
  }
  std::size_t Ops() const override { return 0; }
  bool SeenAfterClose() const override { return false; }  // nothing to close
};

class SimHarness : public SpeakerHarness {
 public:
  std::unique_ptr<ToneSink> Open() override {
    return std::move(SimToneSink::Open(log_.str()).Device);
  }
  ToneSeen Seen(const PcSpeaker&) const override {
    const std::string text = log_.Read();
    if (text.empty()) return {};
    // The text ends with a line feed, so the search starts just before it and finds the last comma
    // of the last row. stoi stops at the line feed; a frequency of 0 stands for silence.
    const std::size_t last = text.rfind(',', text.size() - 2);
    const int hz = std::stoi(text.substr(last + 1));
    return {hz != 0, hz};
  }
  std::size_t Ops() const override {
    const std::string text = log_.Read();
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

 private:
  TempPath log_{".csv"};
};

class PcSpeakerHarness : public SpeakerHarness {
 public:
  std::unique_ptr<ToneSink> Open() override { return std::move(PcSpeakerSink::Open(fake_).Device); }
  // Decodes the timer programming as the chip does: a mode byte, then the
  // divisor's low and high bytes.
  ToneSeen Seen(const PcSpeaker&) const override {
    std::uint32_t divisor = 0;
    bool low = true;
    std::uint8_t latch = 0;
    for (const FakeSysCalls::Call& c : fake_.Calls) {
      if (c.Op != "outb") continue;
      // The mode byte makes the chip expect a low byte next, so a pair left half written before it
      // cannot swap the halves of the following one.
      if (c.Request == 0x43 && c.Value == 0xB6) low = true;
      if (c.Request != 0x42) continue;
      if (low) {
        latch = static_cast<std::uint8_t>(c.Value);
      } else {
        divisor = latch | (c.Value << 8);
        // The timer counts a divisor of 0 as 65536, its longest period.
        if (divisor == 0) divisor = 0x10000;
      }
      low = !low;
    }
    // The speaker sounds only with both bits set: bit 0 lets the timer run and bit 1 passes its
    // output on.
    const bool on = (fake_.Ports[0x61] & 0x03) == 0x03;
    return {on, divisor ? static_cast<int>(std::lround(1193180.0 / divisor)) : 0};
  }
  std::size_t Ops() const override { return fake_.Count("outb"); }

 private:
  FakeSysCalls fake_;
};

class AlsaNullHarness : public SpeakerHarness {
 public:
  std::unique_ptr<ToneSink> Open() override {
    auto opened = AlsaToneSink::Open("tavok_null", NullPcmConfig);
    EXPECT_EQ(opened.Error, "");
    // The state is read from the sink itself, so nothing can be asked once it is destroyed;
    // SeenAfterClose says so.
    sink_ = opened.Device.get();
    return std::move(opened.Device);
  }
  ToneSeen Seen(const PcSpeaker&) const override {
    return {sink_->On(), static_cast<int>(std::lround(sink_->FrequencyHz()))};
  }
  std::size_t Ops() const override { return sink_->ToneSequence(); }
  bool SeenAfterClose() const override { return false; }

 private:
  AlsaToneSink* sink_ = nullptr;
};

struct SpeakerCase {
  const char* Name;
  std::function<std::unique_ptr<SpeakerHarness>()> Make;
};

void PrintTo(const SpeakerCase& c, std::ostream* os) {
  *os << c.Name;
}

class EveryToneSink : public EngineOnIo, public ::testing::WithParamInterface<SpeakerCase> {
 protected:
  void SetUp() override {
    EngineOnIo::SetUp();
    harness = GetParam().Make();
    sink = harness->Open();
    // The speaker gets a plain pointer and the fixture keeps ownership. With no sink the pointer
    // is null, which leaves the speaker working on its own state.
    speaker.SetSink(sink.get());
    speaker.MapAt(io);
    StartAtRest();
  }
  void TearDown() override {
    // Detached before the sink is destroyed, so the speaker never holds a pointer to a dead sink.
    speaker.SetSink(nullptr);
    sink.reset();
    EngineOnIo::TearDown();
  }
  ToneSeen Seen() const { return harness->Seen(speaker); }

  std::unique_ptr<SpeakerHarness> harness;
  std::unique_ptr<ToneSink> sink;
  PcSpeaker speaker;
};

// ToneOn does not count its calls: one ToneOff ends the tone however often it was switched on.
TEST_P(EveryToneSink, ToneOnTwiceAndToneOffOnceLeaveTheSpeakerOff) {
  EXPECT_FALSE(Seen().On) << "silent until the first ToneOn";
  ToneOn();
  ToneOn();
  EXPECT_EQ(Seen(), (ToneSeen{true, 800}));
  ToneOff();
  EXPECT_FALSE(Seen().On);
}

// A pitch of 0 must not reach the sink, and the unchanged operation count shows that better than
// the unchanged frequency, which a rewrite of 800 would also leave. The final 600 proves that a
// valid pitch still gets through while the tone sounds.
TEST_P(EveryToneSink, PitchAboveTheLimitKeeps800AndZeroReprogramsNothing) {
  ToneOn();
  SetPitch(3000);
  EXPECT_EQ(Seen(), (ToneSeen{true, 800}));
  const std::size_t ops = harness->Ops();
  SetPitch(0);
  EXPECT_EQ(harness->Ops(), ops);
  EXPECT_EQ(Seen(), (ToneSeen{true, 800}));
  SetPitch(600);
  EXPECT_EQ(Seen(), (ToneSeen{true, 600}));
}

TEST_P(EveryToneSink, SilencedInAnEmergencyAndOnClose) {
  ToneOn();
  KeyerEmergencyRelease();
  EXPECT_FALSE(Seen().On);
  // From here the tone is looked at after the sink is gone, which works only where it left a trace
  // outside: in the log file or in the fake's ports.
  if (!harness->SeenAfterClose()) return;
  ToneOn();
  ASSERT_TRUE(Seen().On);
  speaker.SetSink(nullptr);
  sink.reset();
  EXPECT_FALSE(Seen().On);
}

INSTANTIATE_TEST_SUITE_P(
    Sinks, EveryToneSink,
    ::testing::Values(SpeakerCase{"None", [] { return std::make_unique<NoSinkHarness>(); }},
                      SpeakerCase{"Sim", [] { return std::make_unique<SimHarness>(); }},
                      SpeakerCase{"PcSpeaker", [] { return std::make_unique<PcSpeakerHarness>(); }},
                      SpeakerCase{"AlsaNull", [] { return std::make_unique<AlsaNullHarness>(); }}),
    [](const ::testing::TestParamInfo<SpeakerCase>& test) { return std::string(test.param.Name); });

}  // namespace
