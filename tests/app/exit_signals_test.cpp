#include "app/exit_signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <csignal>

#include "app/tavok_app.h"
#include "keyer/engine.h"
#include "core/io_space.h"

namespace {

// Says on standard error that its lines were released: the only way a dying
// process can tell the test.
class AnnouncingDevice : public IoDevice {
 public:
  std::uint8_t In(std::uint16_t) override { return 0xFF; }
  void Out(std::uint16_t, std::uint8_t) override {}
  void ReleaseLines() noexcept override {
    static const char said[] = "lines released\n";
    [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, said, sizeof said - 1);
  }
};

class CrashSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(CrashSignalTest, ReleasesTheLinesThenDiesOfTheSameSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int signalNumber = GetParam();
  EXPECT_EXIT(
      {
        static AnnouncingDevice device;
        static IoSpace io;
        io.Map(0x378, 3, &device);
        SetKeyerPlatform({&io, nullptr, nullptr});
        InstallCrashRelease();
        std::raise(signalNumber);
        std::_Exit(0);  // not reached
      },
      ::testing::KilledBySignal(signalNumber), "lines released");
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashSignalTest,
                         ::testing::Values(SIGSEGV, SIGABRT, SIGBUS, SIGFPE),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

TEST(QuitSignals, ArriveOnTheEventLoopOnePerSignal) {
  int argc = 1;
  char name[] = "app_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QuitSignals quitSignals;
  QSignalSpy received(&quitSignals, &QuitSignals::Received);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) std::raise(s);
  while (received.count() < 3) ASSERT_TRUE(received.wait(5000));
  EXPECT_EQ(received.at(0).at(0).toInt(), SIGINT);
  EXPECT_EQ(received.at(1).at(0).toInt(), SIGTERM);
  EXPECT_EQ(received.at(2).at(0).toInt(), SIGHUP);
}

TEST(TavokOptions, SettingsFileMayBeChosen) {
  std::string error;
  EXPECT_EQ(ParseTavokOptions({"tavok"}, &error)->SettingsPath, "");
  EXPECT_EQ(ParseTavokOptions({"tavok", "--settings", "/tmp/a.INI"}, &error)->SettingsPath,
            "/tmp/a.INI");
  EXPECT_EQ(ParseTavokOptions({"tavok", "--settings=/tmp/b.INI"}, &error)->SettingsPath,
            "/tmp/b.INI");
  EXPECT_FALSE(ParseTavokOptions({"tavok", "--bogus"}, &error));
  EXPECT_NE(error.find("--bogus"), std::string::npos);
  EXPECT_FALSE(ParseTavokOptions({"tavok", "--settings"}, &error)) << "the option needs a file";
}

}  // namespace
