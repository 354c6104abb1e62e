// The engine on the real tick and the real lock: it parks at rest, an
// operation wakes it, and the queued text is keyed tick for tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/io_space.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"
#include "keyer/text_queue.h"
#include "platform/periodic_timer.h"
#include "platform/pi_mutex.h"
#include "platform/wait_for.h"

namespace {

struct KeyEdge {
  std::uint64_t Tick;
  int Level;
};

// LPT1's registers; records each key-line change with the number of the tick
// that made it. Written and read under the engine lock.
class KeyLineDevice : public IoDevice {
 public:
  explicit KeyLineDevice(const PeriodicTimer& timer) : timer_(timer) { Edges.reserve(64); }
  std::uint8_t In(std::uint16_t offset) override { return regs_[offset]; }
  void Out(std::uint16_t offset, std::uint8_t value) override {
    regs_[offset] = value;
    const int level = value & 1;
    if (offset != 2 || level == level_) return;
    level_ = level;
    Edges.push_back({timer_.Read().Ticks + 1, level});  // the tick now running
  }
  void ReleaseLines() noexcept override {}
  int Level() const { return level_; }

  std::vector<KeyEdge> Edges;

 private:
  const PeriodicTimer& timer_;
  std::uint8_t regs_[3] = {};
  int level_ = 0;
};

class RealTimeEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKeyerState();
    io.Map(0x378, 3, &lpt1);
    SetKeyerPlatform({&io, &timer, &lock});
  }
  void TearDown() override {
    timer.Stop();
    SetKeyerPlatform({});
    ResetKeyerState();
  }

  PeriodicTimer timer;
  PiMutex lock;
  IoSpace io;
  KeyLineDevice lpt1{timer};
};

TEST_F(RealTimeEngine, ParksAtRestAndKeysQueuedTextOnTheTicksAfterTheWake) {
  KeyerInit(1);
  ASSERT_TRUE(WaitFor([&] { return timer.Read().Parks >= 1; })) << "never parked at rest";
  const std::uint64_t restTicks = timer.Read().Ticks;
  LetOtherThreadsRun();
  EXPECT_EQ(timer.Read().Ticks, restTicks) << "ticked at rest";

  QueueText("A");
  ASSERT_TRUE(WaitFor([&] { return timer.Read().Parks >= 2; })) << "never came back to rest";
  {
    EngineLock hold;
    EXPECT_EQ(Keyer.ReadPos, 1);
    ASSERT_EQ(lpt1.Edges.size(), 4u);
    const std::vector<KeyEdge>& e = lpt1.Edges;
    EXPECT_EQ(e[0].Level, 1);
    EXPECT_EQ(e[0].Tick, restTicks + 1) << "the dit is read on the first tick after the wake";
    EXPECT_EQ(e[1].Tick - e[0].Tick, Keyer.DitTicks + 1u);
    EXPECT_EQ(e[2].Tick - e[1].Tick, Keyer.GapTicks + 1u);
    EXPECT_EQ(e[3].Tick - e[2].Tick, Keyer.DahTicks + 1u);
    EXPECT_EQ(e[3].Level, 0);
  }

  KeyerClose();
  const std::uint64_t closedAt = timer.Read().Ticks;
  LetOtherThreadsRun();
  EXPECT_EQ(timer.Read().Ticks, closedAt) << "ticked after KeyerClose";
  EXPECT_EQ(lpt1.Level(), 0);
}

}  // namespace
