/*
 * Drives DaemonLoop from outside with datagrams, an eventfd and signals sent to the test process
 * itself, and checks which End its Run gives back. Run holds the calling thread until an exit
 * request or a signal, so whatever ends it is sent beforehand or comes from a callback or a second
 * thread. The last test lets a crash kill a child process and reads that child's standard error
 * instead.
 */
#include "remote/daemon_loop.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "remote/remote_server.h"
#include "support/engine_fixture.h"
#include "udp_send.h"

namespace {

const std::string Esc(1, EscapeByte);

TEST(DaemonLoop, EndsOnExitAndCarriesOutDeviceRequestsOnItsOwnThread) {
  DaemonLoop loop;
  RemoteServer server(&loop);
  server.SetDeviceNames({"ttyUSB0"});
  ASSERT_TRUE(server.Start("127.0.0.1", 0).Ok());
  // The exit request goes last, so the three device requests ahead of it are dealt with before Run
  // returns.
  SendTo(server.Port(), {Esc + "8ttyUSB0", Esc + "8/etc/passwd", Esc + "8null", Esc + "5"});
  std::vector<std::string> devices;
  const std::thread::id self = std::this_thread::get_id();
  const DaemonLoop::End end = loop.Run([&](const std::string& d) {
    EXPECT_EQ(std::this_thread::get_id(), self);
    devices.push_back(d);
  });
  server.Stop();
  EXPECT_EQ(end, DaemonLoop::End::Exit);
  EXPECT_EQ(devices, (std::vector<std::string>{"ttyUSB0", "null"}));
  EXPECT_EQ(loop.Signal(), 0);
}

// The loop sleeps until its watch has something: the watched descriptor
// readable, or the watch's own time come. Due runs on the loop's thread.
TEST(DaemonLoop, RunsTheWatchWhenItsDescriptorIsReadyOrItsTimeHasCome) {
  DaemonLoop loop;
  // Non-blocking, because the second Due comes by time after the first has emptied the counter,
  // and its read must return at once.
  const int events = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  int dues = 0;
  const std::thread::id self = std::this_thread::get_id();
  DaemonLoop::Watch watch;
  watch.Fd = events;
  watch.Due = [&] {
    EXPECT_EQ(std::this_thread::get_id(), self);
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t r = read(events, &count, sizeof count);
    if (++dues == 2) loop.ExitRequested();
  };
  std::thread device([&] {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = write(events, &one, sizeof one);
  });
  // Nothing due by time until the device has spoken once; then at once.
  watch.NextDueMs = [&] { return dues == 0 ? -1 : 0; };
  EXPECT_EQ(loop.Run([](const std::string&) {}, watch), DaemonLoop::End::Exit);
  device.join();
  EXPECT_EQ(dues, 2);
  close(events);
}

class QuitSignal : public ::testing::TestWithParam<int> {};

TEST_P(QuitSignal, EndsTheLoopAndTheHandlersGoWithIt) {
  {
    // The inner scope destroys the loop before the signal's action is looked up below.
    DaemonLoop loop;
    loop.InstallSignalHandlers();
    // The handlers are already in place, so the signal is caught whether it arrives before Run or
    // during it.
    std::thread sender([] { kill(getpid(), GetParam()); });
    const DaemonLoop::End end = loop.Run([](const std::string&) {});
    sender.join();
    EXPECT_EQ(end, DaemonLoop::End::Signal);
    EXPECT_EQ(loop.Signal(), GetParam());
  }
  struct sigaction now {};
  sigaction(GetParam(), nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

// A port that says when its lines are released, even from a signal handler.
class TellingDevice : public IoDevice {
 public:
  std::uint8_t In(std::uint16_t) override { return 0; }
  void Out(std::uint16_t, std::uint8_t) override {}
  void ReleaseLines() noexcept override {
    // A plain write can be called from a signal handler, where stream output could not; 15 is the
    // text with its newline.
    [[maybe_unused]] const ssize_t w = write(2, "lines released\n", 15);
  }
};

TEST(DaemonLoopDeathTest, ACrashReleasesTheLinesAndStillKills) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child has to die of SIGSEGV itself: a handler that released the lines and then exited
  // would fail here.
  EXPECT_EXIT(
      {
        IoSpace io;
        TellingDevice port;
        io.Map(0x378, 3, &port);
        SetKeyerPlatform({&io, nullptr, nullptr});
        DaemonLoop loop;
        loop.InstallSignalHandlers();
        raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "lines released");
}

}  // namespace
