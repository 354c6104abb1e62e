#include "keyer/port_output.h"

#include <gtest/gtest.h>

#include "core/pc_speaker.h"
#include "support/engine_fixture.h"

namespace {

using PortOutput = EngineTest;

TEST_F(PortOutput, UnmappedPortsReadAllOnesAndDropWrites) {
  EXPECT_EQ(PortIn(0x3BC), 0xFF);
  PortOut(0x3BC, 1);
  EXPECT_EQ(PortIn(0x3BC), 0xFF);
}

TEST_F(PortOutput, PttAndKeyRegistersAreIndependent) {
  KeyerInit(1);
  SetPTT(true);
  PortOut(Keyer.KeyPort, KeyDownValue);
  EXPECT_EQ(lpt1.Reg(0x378), 8);
  EXPECT_EQ(lpt1.Reg(0x37A), 1);
  EXPECT_TRUE(PTTState());
  SetPTT(false);
  EXPECT_EQ(lpt1.Reg(0x378), 0);
  EXPECT_EQ(lpt1.Reg(0x37A), 1);
}

TEST_F(PortOutput, PitchProgramsCounterTwo) {
  KeyerInit(1);
  // KeyerInit programs 800 Hz: mode byte, then divisor 1491 low and high.
  EXPECT_EQ(pit.Writes, (std::vector<PortWrite>{
                            {0, 0x43, 0xB6}, {0, 0x42, 1491 & 0xFF}, {0, 0x42, 1491 >> 8}}));
  pit.Writes.clear();
  SetPitch(3000);  // kept at 800, the generator reprogrammed with it
  EXPECT_EQ(Keyer.PitchHz, 800);
  EXPECT_EQ(pit.Writes.size(), 3u);
  pit.Writes.clear();
  SetPitch(0);  // stored, generator left alone
  EXPECT_EQ(Keyer.PitchHz, 0);
  EXPECT_TRUE(pit.Writes.empty());
  SetPitch(1000);
  EXPECT_EQ(pit.Writes.back().Value, 1193 >> 8);
}

TEST_F(PortOutput, GateKeepsTheOtherBitsOfPort61) {
  gate.Set(0x61, 0x30);
  ToneOn();
  EXPECT_EQ(gate.Reg(0x61), 0x33);
  ToneOn();
  ToneOff();
  EXPECT_EQ(gate.Reg(0x61), 0x30);
}

// The same writes through the real speaker model: two ToneOn and one ToneOff
// leave it silent, and the frequency comes from the divisor.
class SpeakerModel : public ::testing::Test, public ToneSink {
 protected:
  void SetUp() override {
    ResetKeyerState();
    speaker.MapAt(io);
    SetKeyerPlatform({&io, nullptr, nullptr});
  }
  void TearDown() override {
    SetKeyerPlatform({});
    ResetKeyerState();
  }
  void SetTone(double hz, bool on) noexcept override {
    lastHz = hz;
    lastOn = on;
    ++calls;
  }
  IoSpace io;
  PcSpeaker speaker{this};
  double lastHz = 0;
  bool lastOn = false;
  int calls = 0;
};

TEST_F(SpeakerModel, DecodesDivisorAndGate) {
  KeyerInit(1);
  EXPECT_NEAR(lastHz, 1193180.0 / 1491, 1e-9);
  EXPECT_FALSE(lastOn);
  ToneOn();
  EXPECT_TRUE(lastOn);
  const int before = calls;
  ToneOn();  // no change, no call
  EXPECT_EQ(calls, before);
  ToneOff();
  EXPECT_FALSE(lastOn);
  ToneOn();
  ToneOn();
  ToneOff();
  EXPECT_FALSE(speaker.Gated());
  KeyerEmergencyRelease();
  EXPECT_FALSE(lastOn);
}

}  // namespace
