// Waiting for the paddle's contacts instead of polling them: a serial port's
// waiter on the fake kernel (TIOCMIWAIT detected or not, a change that comes
// before the wait, a device closed under a waiter), the simulated port's,
// and the interruptible call under them on a real blocking read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "devices/interruptible_call.h"
#include "devices/parallel_port.h"
#include "devices/serial_port.h"
#include "devices/sim_port.h"
#include "fake_sys_calls.h"

namespace {

using Call = FakeSysCalls::Call;
using Result = InputWaiter::Result;

// The dit contact is on CTS and the dah contact on DSR. The mask leaves out CD and RI, so a change
// on those does not end a wait in the kernel.
constexpr int PaddleLines = TIOCM_CTS | TIOCM_DSR;

class SerialWait : public ::testing::Test {
 protected:
  void SetUp() override {
    port.SetBackend(std::move(SerialBackend::Open(fake, "/dev/ttyUSB0").Device));
    waiter = port.Waiter(ParallelPort::StatusRegister);
    ASSERT_NE(waiter, nullptr);
    // Forgets the calls made by opening, so a test sees only what the waiter does.
    fake.Calls.clear();
  }
  // Counts the waits that reached the kernel, which tells a wait ended by the kernel from one that
  // Wait answered by itself.
  std::size_t Waits() const {
    std::size_t n = 0;
    for (const Call& c : fake.Calls) n += c.Request == TIOCMIWAIT ? 1 : 0;
    return n;
  }

  // Members are destroyed in reverse order, so the port closes its backend while the fake it calls
  // still exists.
  FakeSysCalls fake;
  ParallelPort port;
  std::shared_ptr<InputWaiter> waiter;
};

TEST_F(SerialWait, WaitsForTheContactLinesWhereTheDriverCan) {
  EXPECT_EQ(port.Waiter(ParallelPort::DataRegister), nullptr) << "only the contacts are inputs";
  // Scripts a single successful TIOCMIWAIT. The second wait finds the script used up and ends as a
  // timeout, after which Mark still succeeds: a timeout does not mean that the driver lacks the
  // wait.
  fake.ModemWaits = {0};
  ASSERT_TRUE(waiter->Mark());
  EXPECT_EQ(waiter->Wait(1000), Result::Changed);
  EXPECT_EQ(fake.Calls.back(), (Call{"ioctl", TIOCMIWAIT, PaddleLines}));

  // Its wait ended by the timeout's signal: look again, and wait again.
  ASSERT_TRUE(waiter->Mark());
  EXPECT_EQ(waiter->Wait(1000), Result::TimedOut);
  EXPECT_TRUE(waiter->Mark());
}

// Mark notes the state of the contacts and Wait compares with it before it goes to the kernel. A
// caller must therefore mark first, then read the contacts, then wait; a change at any point after
// the mark is not lost.
TEST_F(SerialWait, ChangeBeforeTheWaitStartsEndsItAtOnce) {
  ASSERT_TRUE(waiter->Mark());
  fake.SetInputs(TIOCM_CTS);  // the dit contact closes before the kernel waits
  EXPECT_EQ(waiter->Wait(1000), Result::Changed);
  EXPECT_EQ(Waits(), 0u) << "TIOCMIWAIT would have waited for the next change";
}

TEST(SerialWaitSupport, DriverWithoutTheWaitIsPolledFromThenOn) {
  // 515 is a number internal to the kernel that has no name in errno.h, yet some drivers let it
  // through. All three mean that the wait is not supported, and that answer is final for this
  // port.
  for (const int err : {EINVAL, ENOTTY, 515 /* ENOIOCTLCMD */}) {
    SCOPED_TRACE(err);
    FakeSysCalls fake;
    fake.IoctlErrno[TIOCMIWAIT] = err;
    // The opened device has to stay alive for the whole round, since closing it would also make
    // the waiter answer Unavailable, for a different reason.
    const auto serial = SerialBackend::Open(fake, "/dev/ttyUSB0");
    const std::shared_ptr<InputWaiter> waiter = serial.Device->StatusWaiter();
    ASSERT_TRUE(waiter->Mark()) << "not known before the first wait";
    EXPECT_EQ(waiter->Wait(1000), Result::Unavailable);
    EXPECT_FALSE(waiter->Mark());
    EXPECT_EQ(waiter->Wait(1000), Result::Unavailable);
    EXPECT_EQ(
        std::count(fake.Calls.begin(), fake.Calls.end(), Call{"ioctl", TIOCMIWAIT, PaddleLines}), 1)
        << "found out once";
  }
}

// EIO is the contrast to the errors above: it says nothing about support, so the waiter gives up
// this one round and the next Mark succeeds again.
TEST_F(SerialWait, OtherErrorsMakeOnlyThatRoundAPoll) {
  fake.IoctlErrno[TIOCMIWAIT] = EIO;
  ASSERT_TRUE(waiter->Mark());
  EXPECT_EQ(waiter->Wait(1000), Result::Unavailable);
  fake.IoctlErrno.clear();
  fake.ModemWaits = {0};
  ASSERT_TRUE(waiter->Mark());
  EXPECT_EQ(waiter->Wait(1000), Result::Changed);
}

// The waiter is shared and can outlive its port. Once the backend is destroyed it must make no
// call at all, since the kernel may give the same descriptor number to another file.
TEST_F(SerialWait, ClosedPortEndsItsWaiterAndIsNotTouchedThroughIt) {
  port.SetBackend(nullptr).reset();
  EXPECT_NE(port.Waiter(ParallelPort::StatusRegister), waiter) << "the built-in simulated port's";
  fake.Calls.clear();
  EXPECT_FALSE(waiter->Mark());
  EXPECT_EQ(waiter->Wait(1000), Result::Unavailable);
  EXPECT_TRUE(fake.Calls.empty()) << "the descriptor is closed and may be reused";
}

TEST(SimulatedWait, ContactChangeWakesTheWaiter) {
  SimulatedBackend sim;
  const std::shared_ptr<InputWaiter> waiter = sim.StatusWaiter();
  ASSERT_NE(waiter, nullptr);
  ASSERT_TRUE(waiter->Mark());
  // Both calls come between Mark and Wait on one thread, so the waiter must remember the change.
  // The long timeout keeps a lost change from passing as a quick return.
  sim.SetPaddle(false, false);  // no change
  sim.SetPaddle(true, false);
  EXPECT_EQ(waiter->Wait(60000), Result::Changed);
  ASSERT_TRUE(waiter->Mark());
  waiter->Wake();
  EXPECT_EQ(waiter->Wait(60000), Result::Woken) << "a wake before the wait is kept for it";
}

// A read from an empty pipe blocks until a signal ends it with EINTR.
class BlockingCall : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe(fds), 0); }
  void TearDown() override {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int BlockingRead() {
    char byte;
    // Counted before the read, so a test that sees 1 knows the call has begun, but not that it
    // already blocks. Wake and Cancel have to work in that gap too.
    ++reads;
    return ::read(fds[0], &byte, 1) < 0 ? -errno : 0;
  }

  int fds[2] = {-1, -1};
  std::atomic<int> reads{0};
  InterruptibleCall call;
};

TEST_F(BlockingCall, WakeFromAnotherThreadEndsTheCall) {
  InterruptibleCall::Outcome outcome{};
  // A timeout of 0 means none, so only the wake can end this call. The outcome is written by the
  // other thread and may be read only after the join.
  std::thread waiter([&] { outcome = call.Run([&] { return BlockingRead(); }, 0); });
  while (reads == 0) std::this_thread::yield();
  call.Wake();  // returns once the call has ended
  waiter.join();
  EXPECT_EQ(outcome.How, InterruptibleCall::End::Woken);
  EXPECT_EQ(outcome.Result, -EINTR);
}

TEST_F(BlockingCall, TimeoutEndsTheCall) {
  const InterruptibleCall::Outcome outcome = call.Run([&] { return BlockingRead(); }, 5);
  EXPECT_EQ(outcome.How, InterruptibleCall::End::TimedOut);
}

// A wake with no call running is kept and ends the next Run before its function is called, hence
// no read. It serves once: the byte written to the pipe then lets the following Run return
// normally.
TEST_F(BlockingCall, WakeBeforeTheCallEndsTheNextOneWithoutCallingIt) {
  call.Wake();
  EXPECT_EQ(call.Run([&] { return BlockingRead(); }, 0).How, InterruptibleCall::End::Woken);
  EXPECT_EQ(reads, 0);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  const InterruptibleCall::Outcome outcome = call.Run([&] { return BlockingRead(); }, 0);
  EXPECT_EQ(outcome.How, InterruptibleCall::End::Returned) << "the wake was used up";
  EXPECT_EQ(outcome.Result, 0);
}

// Unlike a wake, a cancel is not used up. Guard then refuses to run its function and says so with
// false, and Run returns Woken without calling, so the count stays at the one read that was
// interrupted.
TEST_F(BlockingCall, CancelEndsTheCallAndRefusesEveryLaterOne) {
  std::thread waiter([&] { call.Run([&] { return BlockingRead(); }, 0); });
  while (reads == 0) std::this_thread::yield();
  call.Cancel();
  waiter.join();
  bool guarded = false;
  EXPECT_FALSE(call.Guard([&] { guarded = true; }));
  EXPECT_EQ(call.Run([&] { return BlockingRead(); }, 0).How, InterruptibleCall::End::Woken);
  EXPECT_FALSE(guarded);
  EXPECT_EQ(reads, 1);
}

}  // namespace
