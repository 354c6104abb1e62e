// Devices that fail while keying: a USB-serial adapter pulled out (every
// call fails with EIO from then on) and plugged in again, a flaky one (one
// or two calls fail), and a simulated port told to fail its Nth write. A
// single failure is tried again and changes nothing; a device that stays
// failed has its lines released where it still answers, the error is kept
// for the Hardware page and standard error, keying carries on at the
// simulated port, and the device is tried again once a second until it
// answers (or is bound again by hand).
#include <gtest/gtest.h>
#include <poll.h>

#include <functional>

#include "devices/device_set.h"
#include "devices/sim_port.h"
#include "engine_on_io.h"
#include "fake_sys_calls.h"
#include "keyer/port_output.h"
#include "keyer/text_queue.h"
#include "support/temp_path.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

class FailingDevice : public EngineOnIo {
 protected:
  void SetUp() override {
    EngineOnIo::SetUp();
    DeviceEnvironment environment;
    environment.Sys = &fake;
    environment.Lock = GetKeyerPlatform().Lock;
    environment.Now = [this] { return now; };
    devices = std::make_unique<DeviceSet>(io, DeviceSet::Lpt1Base, DeviceSet::Lpt2Base,
                                          std::move(environment));
  }
  void TearDown() override {
    devices.reset();
    EngineOnIo::TearDown();
  }

  void StartSending(std::string_view text) {
    StartAtRest();
    SetPTTEnabled(true);
    QueueText(text);
  }
  // Steps until the text queued has been sent.
  bool SentToEnd() {
    return StepUntil([] { return IsSending(); }) && StepUntil([] { return !IsSending(); }, 200000);
  }
  bool Dtr() const { return (fake.ModemLines & TIOCM_DTR) != 0; }
  bool Rts() const { return (fake.ModemLines & TIOCM_RTS) != 0; }
  ParallelPort& Lpt1() { return devices->Port(DeviceSlot::Lpt1); }

  FakeSysCalls fake;
  DeviceSet::Clock::time_point now{};
  std::unique_ptr<DeviceSet> devices;
};

TEST_F(FailingDevice, UnpluggedAdapterMovesKeyingToTheSimulatedPortAndCanBeBoundAgain) {
  devices->Bind(DeviceSlot::Lpt1, "serial:/dev/ttyUSB0");
  StartSending("PARIS");
  ASSERT_TRUE(StepUntil([&] { return Dtr(); }));
  EXPECT_FALSE(Readable(devices->EventFd()));
  fake.UnplugAfter(0, EIO);

  ASSERT_TRUE(StepUntil([&] { return Lpt1().LastFailure().Errno != 0; }));
  EXPECT_TRUE(Readable(devices->EventFd())) << "the owner learns of it without polling";
  EXPECT_EQ(Lpt1().LastFailure().Errno, EIO);
  EXPECT_STREQ(Lpt1().Active().Info().Kind, "sim");
  const std::uint64_t changesAtFailure = Lpt1().Fallback().Record().Total();
  ASSERT_TRUE(StepUntil([&] { return !IsSending(); }, 200000));
  EXPECT_GT(Lpt1().Fallback().Record().Total(), changesAtFailure + 10) << "keying went on";
  EXPECT_EQ(Lpt1().Fallback().Current(), SimulatedBackend::Lines{});

  const std::vector<std::string> messages = devices->CheckFailures();
  ASSERT_EQ(messages.size(), 1u);
  for (const char* part : {"LPT1 (serial:/dev/ttyUSB0)", "/dev/ttyUSB0", "Input/output error",
                           "unplugged", "Keying moved to the simulated port"}) {
    EXPECT_TRUE(Contains(messages[0], part)) << messages[0] << "\nlacks: " << part;
  }
  EXPECT_EQ(devices->Status(DeviceSlot::Lpt1).Error, messages[0]);
  EXPECT_EQ(devices->Status(DeviceSlot::Lpt1).Active, "sim");
  EXPECT_EQ(fake.OpenFds, 0) << "the failed adapter is closed";
  EXPECT_FALSE(Readable(devices->EventFd()));
  EXPECT_TRUE(devices->CheckFailures().empty()) << "reported once";

  fake.Replug();
  devices->Bind(DeviceSlot::Lpt1, "serial:/dev/ttyUSB0");
  EXPECT_EQ(devices->Status(DeviceSlot::Lpt1).Error, "");
  EXPECT_EQ(devices->ReopenDue(), std::nullopt) << "bound by hand: no retry left waiting";
  EXPECT_EQ(devices->Status(DeviceSlot::Lpt1).Active, "serial:/dev/ttyUSB0");
  QueueText("E");
  EXPECT_TRUE(StepUntil([&] { return Dtr(); })) << "keying reaches the adapter again";
}

TEST_F(FailingDevice, FlakyAdapterStillGetsItsLinesReleased) {
  devices->Bind(DeviceSlot::Lpt1, "serial:/dev/ttyUSB0");
  StartSending("PARIS");
  ASSERT_TRUE(StepUntil([&] { return Dtr(); }));
  ASSERT_TRUE(Rts());
  fake.FailNextIoctls(2, EIO);  // the key-up write and its second try

  ASSERT_TRUE(StepUntil([&] { return Lpt1().LastFailure().Errno != 0; }));
  EXPECT_FALSE(Dtr());
  EXPECT_FALSE(Rts()) << "PTT released with the key";
  ASSERT_TRUE(StepUntil([&] { return !IsSending(); }, 200000));
  EXPECT_FALSE(Dtr());
  EXPECT_FALSE(Rts());
  EXPECT_EQ(devices->CheckFailures().size(), 1u);
}

struct FlakyCase {
  const char* Binding;
  const char* Device;  // the part of the message that names it
};

TEST_F(FailingDevice, AccessThatFailsOnceIsTriedAgainAndKeyingStaysOnTheDevice) {
  const FlakyCase rows[] = {{"serial:/dev/ttyUSB0", "/dev/ttyUSB0"},
                            {"ppdev:/dev/parport0", "/dev/parport0"}};
  for (const FlakyCase& row : rows) {
    SCOPED_TRACE(row.Binding);
    ResetKeyerState();
    fake = FakeSysCalls();
    devices->Bind(DeviceSlot::Lpt1, row.Binding);
    ASSERT_EQ(devices->Status(DeviceSlot::Lpt1).Error, "");
    StartSending("EE");
    const auto keyed = [&] {
      return row.Binding[0] == 's' ? Dtr() : (fake.PpControl & KeyDownValue) != 0;
    };
    ASSERT_TRUE(StepUntil(keyed));
    fake.FailNextIoctl(EIO);  // the first key-up write
    ASSERT_TRUE(StepUntil([&] { return !keyed(); })) << "the second try keyed up";
    ASSERT_TRUE(StepUntil(keyed)) << "the next dit reaches the device";
    EXPECT_EQ(Lpt1().LastFailure().Errno, 0);
    EXPECT_STRNE(Lpt1().Active().Info().Kind, "sim");
    EXPECT_FALSE(devices->Failed(DeviceSlot::Lpt1));
    ASSERT_TRUE(StepUntil([] { return !IsSending(); }, 200000));

    // The status read: a paddle must not lose its port to one lost read.
    fake.FailNextIoctl(EIO);
    EXPECT_EQ(PortIn(0x379) & 0x30, 0x30);
    EXPECT_EQ(Lpt1().LastFailure().Errno, 0);
    EXPECT_TRUE(devices->CheckFailures().empty());
    devices->Bind(DeviceSlot::Lpt1, "sim");  // closes it before the fake is replaced
  }
}

TEST_F(FailingDevice, UnpluggedAdapterComesBackByItselfOnceItAnswers) {
  devices->Bind(DeviceSlot::Lpt1, "serial:/dev/ttyUSB0");
  StartSending("PARIS");
  ASSERT_TRUE(StepUntil([&] { return Dtr(); }));
  fake.UnplugAfter(0, EIO);
  ASSERT_TRUE(StepUntil([&] { return Lpt1().LastFailure().Errno != 0; }));
  EXPECT_TRUE(devices->Failed(DeviceSlot::Lpt1)) << "known before the UI collects it";
  EXPECT_EQ(devices->ReopenDue(), std::nullopt);

  const std::vector<std::string> messages = devices->CheckFailures();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(Contains(messages[0], "until the device answers")) << messages[0];
  EXPECT_EQ(fake.OpenFds, 0) << "closed, so a new adapter can take the name";
  EXPECT_TRUE(devices->Failed(DeviceSlot::Lpt1));
  ASSERT_EQ(devices->ReopenDue(), now + DeviceSet::ReopenInterval);

  // Not due yet: nothing is opened.
  fake.Calls.clear();
  now += DeviceSet::ReopenInterval / 2;
  EXPECT_TRUE(devices->ReopenFailed().empty());
  EXPECT_EQ(fake.Count("open"), 0u);

  // Due, but the adapter is still out: tried, and due again a second later.
  fake.Replug();
  fake.OpenErrno["/dev/ttyUSB0"] = ENOENT;
  now += DeviceSet::ReopenInterval / 2;
  EXPECT_TRUE(devices->ReopenFailed().empty());
  EXPECT_EQ(fake.Count("open"), 1u);
  EXPECT_EQ(devices->ReopenDue(), now + DeviceSet::ReopenInterval);
  EXPECT_EQ(devices->Status(DeviceSlot::Lpt1).Active, "sim");

  // Plugged in again, while the engine is in the middle of the text.
  fake.OpenErrno.clear();
  ASSERT_TRUE(StepUntil([&] { return (Lpt1().Control() & KeyDownValue) != 0; }));
  now += DeviceSet::ReopenInterval;
  const std::vector<std::string> back = devices->ReopenFailed();
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], "LPT1 (serial:/dev/ttyUSB0): /dev/ttyUSB0 answers again; keying it.");
  EXPECT_EQ(devices->Status(DeviceSlot::Lpt1).Error, "");
  EXPECT_EQ(devices->Status(DeviceSlot::Lpt1).Active, "serial:/dev/ttyUSB0");
  EXPECT_FALSE(devices->Failed(DeviceSlot::Lpt1));
  EXPECT_EQ(devices->ReopenDue(), std::nullopt);
  EXPECT_TRUE(Dtr() && Rts()) << "the adapter takes up the key and PTT the engine holds";

  ASSERT_TRUE(StepUntil([&] { return !Dtr(); }));
  ASSERT_TRUE(StepUntil([&] { return Dtr(); })) << "keying goes on on the adapter";
  ASSERT_TRUE(StepUntil([] { return !IsSending(); }, 200000));
  EXPECT_FALSE(Dtr());
  EXPECT_FALSE(Rts());
}

TEST_F(FailingDevice, OnlyADeviceThatCanComeBackIsTriedAgain) {
  const struct {
    const char* Name;
    std::function<void()> Fail;  // makes the slot's device fail or refuse
    bool Retried;
  } rows[] = {
      {"adapter missing at start",
       [&] {
         fake.OpenErrno["/dev/ttyUSB0"] = ENOENT;
         devices->Bind(DeviceSlot::Lpt1, "serial:/dev/ttyUSB0");
       },
       true},
      {"parallel port unplugged",
       [&] {
         devices->Bind(DeviceSlot::Lpt1, "ppdev:/dev/parport0");
         fake.UnplugAfter(0, EIO);
         PortOut(Keyer.KeyPort, KeyDownValue);
       },
       true},
      {"no permission: the operator must act",
       [&] {
         fake.OpenErrno["/dev/ttyUSB0"] = EACCES;
         devices->Bind(DeviceSlot::Lpt1, "serial:/dev/ttyUSB0");
       },
       false},
      {"simulated port told to fail",
       [&] {
         SimOptions options;
         options.FailWrite = 1;
         devices->BindBackend(DeviceSlot::Lpt1, std::move(SimulatedBackend::Open(options).Device));
         PortOut(Keyer.KeyPort, KeyDownValue);
       },
       false},
  };
  StartAtRest();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    fake = FakeSysCalls();
    row.Fail();
    devices->CheckFailures();
    EXPECT_TRUE(devices->Failed(DeviceSlot::Lpt1));
    EXPECT_EQ(devices->ReopenDue().has_value(), row.Retried);
    EXPECT_EQ(Contains(devices->Status(DeviceSlot::Lpt1).Error, "until the device answers"),
              row.Retried)
        << devices->Status(DeviceSlot::Lpt1).Error;
    PortOut(Keyer.KeyPort, KeyUpValue);
    devices->Bind(DeviceSlot::Lpt1, "sim");
    EXPECT_FALSE(devices->Failed(DeviceSlot::Lpt1));
  }
}

TEST_F(FailingDevice, PaddleReadsOpenAfterTheStatusReadFails) {
  devices->Bind(DeviceSlot::Lpt1, "serial:/dev/ttyUSB0");
  StartAtRest();
  fake.ModemLines |= TIOCM_CTS;
  ASSERT_EQ(PortIn(0x379) & 0x30, 0x10);
  fake.UnplugAfter(0, EIO);
  // Zeros would read as a squeeze and key dits and dahs for ever.
  EXPECT_EQ(PortIn(0x379) & 0x30, 0x30);
  EXPECT_STREQ(Lpt1().LastFailure().Operation, "reading the status register of");
}

TEST_F(FailingDevice, SimulatedPortFailingItsNthWriteIsReportedLikeHardware) {
  TempPath log(".csv");
  SimOptions options{log.str()};
  options.FailWrite = 4;  // PTT on, key down, key up, then the second key down fails
  devices->BindBackend(DeviceSlot::Lpt1, std::move(SimulatedBackend::Open(options).Device));
  StartSending("PARIS");
  ASSERT_TRUE(SentToEnd());
  EXPECT_EQ(Lpt1().LastFailure().Errno, EIO);

  const std::vector<std::string> messages = devices->CheckFailures();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(Contains(messages[0], "LPT1 (sim:" + log.str() + ")")) << messages[0];
  EXPECT_TRUE(Contains(messages[0], "the simulated port: Input/output error")) << messages[0];

  // The failing port's own log: PTT on, key down, key up, then released.
  const std::string text = log.Read();
  EXPECT_TRUE(Contains(text, ",ptt,1\n"));
  EXPECT_EQ(text.substr(text.size() - 7), ",ptt,0\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);

  devices->Bind(DeviceSlot::Lpt1, "sim");
  EXPECT_EQ(devices->Status(DeviceSlot::Lpt1).Error, "");
  EXPECT_EQ(Lpt1().LastFailure().Errno, 0);
}

}  // namespace
