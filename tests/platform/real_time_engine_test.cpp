// The engine on the real tick and the real lock: it parks at rest, an
// operation wakes it, and the queued text is keyed tick for tick; operations
// and paddle polls from other threads while it sleeps through quiet ticks
// leave it sound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "core/io_space.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"
#include "keyer/paddle.h"
#include "keyer/port_output.h"
#include "keyer/send_buffer.h"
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
  std::uint8_t In(std::uint16_t offset) override {
    return offset == 1 ? Contacts.load() : regs_[offset];
  }
  void Out(std::uint16_t offset, std::uint8_t value) override {
    regs_[offset] = value;
    const int level = value & 1;
    if (offset != 2 || level == level_) return;
    level_ = level;
    if (Edges.size() < Edges.capacity()) Edges.push_back({timer_.Read().Ticks + 1, level});
  }
  void ReleaseLines() noexcept override {}
  int Level() const { return level_; }
  bool Ptt() const { return (regs_[0] & 0x08) != 0; }

  // The first edges, each with the number of the tick that made it.
  std::vector<KeyEdge> Edges;
  std::atomic<std::uint8_t> Contacts{PaddleOpen};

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

// A UI thread and a paddle thread hammer the engine while the timer sleeps
// through its countdowns; meant for ThreadSanitizer too. Afterwards the
// engine comes back to rest with every line released, and parks.
TEST_F(RealTimeEngine, OperationsAndPaddlePollsWhileTheTimerSleepsThroughLeaveItSound) {
  KeyerInit(1);
  SetWPM(60);
  SetPTTEnabled(true);
  SetPTTTimes(3, 3);
  SetLoopInterval(0.02);
  SetPaddlePort(0x379);
  std::atomic<bool> stop{false};
  std::thread paddle([&] {
    std::mt19937 rng(11);
    const std::uint8_t states[] = {PaddleOpen, PaddleDitClosed, PaddleDahClosed, PaddleSqueeze};
    while (!stop.load()) {
      if (rng() % 16 == 0) lpt1.Contacts.store(states[rng() % 4]);
      PaddlePoll();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  std::mt19937 rng(5);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  while (std::chrono::steady_clock::now() < end) {
    switch (rng() % 8) {
      case 0:
        QueueText("EIT");
        break;
      case 1:
        PauseSending();
        break;
      case 2:
        ResumeSending();
        break;
      case 3:
        AbortSending();
        break;
      case 4:
        SetWPM(static_cast<std::uint16_t>(20 + rng() % 40));
        break;
      case 5:
        SendCQ("TE");
        break;
      case 6:
        DeleteLastChar();
        break;
      default:
        SetPTT(rng() % 2 == 0);
        break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
  }
  stop.store(true);
  paddle.join();
  lpt1.Contacts.store(PaddleOpen);
  AbortSending();
  ResumeSending();  // a pause left behind
  AbortSending();
  const std::uint64_t parks = timer.Read().Parks;
  ASSERT_TRUE(WaitFor([&] { return timer.Read().Parks > parks; })) << "never came back to rest";
  const PeriodicTimer::Counters c = timer.Read();
  EXPECT_GT(c.SkippedTicks, 0u);
  EXPECT_GT(c.QuietSleeps, 0u);
  {
    EngineLock hold;
    EXPECT_EQ(Keyer.ReadPos, 1);
    EXPECT_EQ(lpt1.Level(), 0) << "key line left down";
    EXPECT_FALSE(lpt1.Ptt()) << "PTT left on";
  }
  KeyerClose();
}

}  // namespace
