// Three threads on one engine, as in the running program: a UI thread that
// queues text, sends CQ calls, pauses, resumes, aborts and deletes; a paddle
// thread polling scripted contacts; a timer thread ticking as fast as it can.
// Bounded in time; meant to run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "core/io_space.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"
#include "keyer/paddle.h"
#include "keyer/port_output.h"
#include "keyer/send_buffer.h"
#include "keyer/sequencer.h"
#include "keyer/text_queue.h"

namespace {

// Registers of LPT1 with paddle contacts that another thread scripts.
class ScriptedPort : public IoDevice {
 public:
  std::uint8_t In(std::uint16_t offset) override {
    return offset == 1 ? contacts.load(std::memory_order_relaxed) : regs_[offset];
  }
  void Out(std::uint16_t offset, std::uint8_t value) override { regs_[offset] = value; }
  void ReleaseLines() noexcept override {}
  std::uint8_t Reg(int offset) const { return regs_[offset]; }

  std::atomic<std::uint8_t> contacts{PaddleOpen};

 private:
  std::uint8_t regs_[3] = {};
};

class RegisterFile : public IoDevice {
 public:
  std::uint8_t In(std::uint16_t offset) override { return regs_[offset]; }
  void Out(std::uint16_t offset, std::uint8_t value) override { regs_[offset] = value; }
  void ReleaseLines() noexcept override {}
  std::uint8_t Reg(int offset) const { return regs_[offset]; }

 private:
  std::uint8_t regs_[4] = {};
};

class Stress : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetKeyerState();
    io.Map(0x378, 3, &lpt);
    io.Map(0x42, 2, &pit);
    io.Map(0x61, 1, &gate);
    SetKeyerPlatform({&io, nullptr, nullptr});
    KeyerInit(1);
    SetWPM(60);
    SetPTTTimes(2, 2);
    SetLoopInterval(0.01);
    SetPaddlePort(0x379);
  }
  void TearDown() override {
    SetKeyerPlatform({});
    ResetKeyerState();
  }

  // Runs the timer thread and the paddle thread beside body (the UI side)
  // until the deadline; counts invariant violations seen after each tick.
  template <typename Body>
  void Run(std::chrono::milliseconds duration, bool paddleOnly, Body body) {
    std::atomic<bool> stop{false};
    std::thread timer([&] {
      while (!stop.load()) {
        SequencerTick();
        EngineLock lock;
        ++ticks;
        if (Keyer.ReadPos > 4097) ++violations;
        // A run that reaches the buffer's end goes on writing from position
        // 1 while the reader still finishes the last positions.
        const int d = Keyer.PaddleWritePos - Keyer.ReadPos;
        const bool wrapped = Keyer.PaddleWritePos <= 3 && Keyer.ReadPos > BufferPositions - 4;
        if (paddleOnly && !wrapped && (d < 0 || d > 3)) ++violations;
      }
    });
    std::thread paddle([&] {
      std::mt19937 rng(7);
      const std::uint8_t states[] = {PaddleOpen, PaddleDitClosed, PaddleDahClosed, PaddleSqueeze};
      while (!stop.load()) {
        if (rng() % 8 == 0) lpt.contacts.store(states[rng() % 4]);
        PaddlePoll();
        ++polls;
      }
    });
    const auto end = std::chrono::steady_clock::now() + duration;
    std::mt19937 rng(42);
    while (std::chrono::steady_clock::now() < end) {
      body(rng);
      ++uiOps;
    }
    stop.store(true);
    timer.join();
    paddle.join();
  }

  // After the run: let go of the paddle, abort, and tick to rest.
  void SettleAndClose() {
    lpt.contacts.store(PaddleOpen);
    AbortSending();
    for (int i = 0; i < 100000 && !SequencerIdle(); ++i) SequencerTick();
    EXPECT_TRUE(SequencerIdle());
    // At rest the sequencer itself has released the key and the tone, and an
    // abort with PTT control has switched PTT off.
    EXPECT_EQ(lpt.Reg(2), 0) << "key line left down";
    EXPECT_EQ(gate.Reg(0) & 0x03, 0) << "tone left on";
    if (Keyer.PttEnabled) {
      EXPECT_EQ(lpt.Reg(0) & 0x08, 0) << "PTT left on";
    }
    KeyerClose();
    EXPECT_EQ(lpt.Reg(0) & 0x08, 0);
  }

  IoSpace io;
  ScriptedPort lpt;
  RegisterFile pit;
  RegisterFile gate;
  std::atomic<long> ticks{0}, polls{0}, uiOps{0}, violations{0};
};

TEST_F(Stress, TextControlAndPaddleTogetherKeepTheBufferSound) {
  SetPTTEnabled(true);
  Run(std::chrono::milliseconds(1500), false, [](std::mt19937& rng) {
    switch (rng() % 9) {
      case 0:
        QueueText("CQ TEST");
        break;
      case 1:
        QueueText(std::string(1, "ETAIMNS5?/"[rng() % 10]));
        break;
      case 2:
        SendCQ("CQ DE TEST");
        break;
      case 3:
        if (IsSending()) PauseSending();
        break;
      case 4:
        if (IsPaused()) ResumeSending();
        break;
      case 5:
        if (rng() % 4 == 0) AbortSending();
        break;
      case 6:
        DeleteLastChar();
        break;
      case 7:
        (void)PendingChars();
        break;
      case 8:
        SetPTT(!PTTState());
        break;
    }
  });
  EXPECT_GT(ticks.load(), 1000);
  EXPECT_GT(polls.load(), 1000);
  EXPECT_EQ(violations.load(), 0);
  SettleAndClose();
  RecordProperty("ticks", std::to_string(ticks.load()));
  RecordProperty("polls", std::to_string(polls.load()));
  RecordProperty("ui_ops", std::to_string(uiOps.load()));
}

TEST_F(Stress, PaddleRunKeepsItsWritePositionCloseToTheReader) {
  Run(std::chrono::milliseconds(800), true, [](std::mt19937&) { std::this_thread::yield(); });
  EXPECT_GT(ticks.load(), 1000);
  EXPECT_EQ(violations.load(), 0);
  SettleAndClose();
}

}  // namespace
