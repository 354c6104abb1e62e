// The line the main window shows for each slot, from the statuses a device
// set gives for real bindings over the kernel stand-in.
#include "devices/device_status_line.h"

#include <gtest/gtest.h>

#include "alsa_configs.h"
#include "engine_on_io.h"
#include "fake_sys_calls.h"
#include "keyer/port_output.h"
#include "keyer/text_queue.h"

namespace {

// Binds slots over the fake kernel and turns the resulting status into the displayed text, so the
// wording is tested against statuses the set really produces.
class StatusLine : public EngineOnIo {
 protected:
  void TearDown() override {
    devices.reset();
    EngineOnIo::TearDown();
  }
  DeviceSet& Make() {
    // The old set is closed before the new one is built, so their port mappings never overlap on
    // io.
    devices.reset();
    DeviceEnvironment environment;
    environment.Sys = &fake;
    environment.AlsaConfig = NullPcmConfig;
    devices = std::make_unique<DeviceSet>(io, DeviceSet::Lpt1Base, DeviceSet::Lpt2Base,
                                          std::move(environment));
    return *devices;
  }
  std::string Line(DeviceSlot slot) const { return DeviceStatusLine(slot, devices->Status(slot)); }

  FakeSysCalls fake;
  std::unique_ptr<DeviceSet> devices;
};

// A missing port under auto is no error in the status, yet the line still has to say that none was
// found. A port simulated by choice gets no reason.
TEST_F(StatusLine, SaysWhichDeviceKeysAndWhyTheSimulatedPortDoes) {
  const struct {
    const char* Binding;
    int OpenErrno;  // of the device the binding names; 0: it opens
    const char* Line;
  } rows[] = {
      {"auto", 0, "LPT1: /dev/parport0 (parallel port)"},
      {"auto", ENOENT, "LPT1: simulated — no parallel port found"},
      {"auto", EACCES,
       "LPT1: simulated — cannot open /dev/parport0: Permission denied; add your user to the "
       "group lp"},
      {"serial:/dev/ttyUSB0", 0, "LPT1: /dev/ttyUSB0 (serial DTR/RTS)"},
      {"serial:/dev/ttyUSB0", ENOENT,
       "LPT1: simulated — cannot open /dev/ttyUSB0: No such file or directory; plug the adapter "
       "in"},
      {"ppdev:/dev/parport1", 0, "LPT1: /dev/parport1 (parallel port)"},
      {"sim", 0, "LPT1: simulated"},
      {"sim:/tmp/k.csv", 0, "LPT1: simulated, logging to /tmp/k.csv"},
      {"bogus:1", 0, "LPT1: simulated — "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Binding);
    fake = FakeSysCalls();
    for (const char* path : {"/dev/parport0", "/dev/parport1", "/dev/ttyUSB0"}) {
      // The error is set on every path, which saves working out which one the binding opens.
      if (row.OpenErrno != 0) fake.OpenErrno[path] = row.OpenErrno;
    }
    Make().Bind(DeviceSlot::Lpt1, std::string_view(row.Binding));
    // Matches only the start of the line, so a row may leave off the end of a long message, as the
    // "group lp" one does.
    EXPECT_EQ(Line(DeviceSlot::Lpt1).rfind(row.Line, 0), 0u) << Line(DeviceSlot::Lpt1);
  }
}

TEST_F(StatusLine, ADeviceThatFailsInUseIsShownWithItsError) {
  Make().Bind(DeviceSlot::Lpt2, "serial:/dev/ttyUSB0");
  ASSERT_EQ(Line(DeviceSlot::Lpt2), "LPT2: /dev/ttyUSB0 (serial DTR/RTS)");
  StartAtRest();
  // The engine must key LPT2's control register, base plus 2, or the text would never reach the
  // device under test.
  SetKeyPort(DeviceSet::Lpt2Base + 2);
  // Set only after binding and start-up, so their ioctls succeed and the first one made while
  // sending fails.
  fake.UnplugAfter(0, EIO);
  QueueText("E");
  ASSERT_TRUE(StepUntil([&] { return devices->Port(DeviceSlot::Lpt2).LastFailure().Errno != 0; }));
  // The port records the failure at the write itself; this call comes before the line is read so
  // that the status takes it up.
  devices->CheckFailures();
  const std::string line = Line(DeviceSlot::Lpt2);
  EXPECT_EQ(line.rfind("LPT2: simulated — ", 0), 0u) << line;
  EXPECT_NE(line.find("/dev/ttyUSB0"), std::string::npos) << line;
  EXPECT_NE(line.find(": Input/output error"), std::string::npos) << line;
}

TEST_F(StatusLine, TheSideToneSaysWhereItSounds) {
  Make().Bind(DeviceSlot::Speaker, "alsa:tavok_null");
  EXPECT_EQ(Line(DeviceSlot::Speaker), "Side tone: sound card tavok_null");
  // Choosing no side tone gives a bare "none", while the card that fails to open below gives
  // "none" followed by the reason.
  devices->Bind(DeviceSlot::Speaker, "none");
  EXPECT_EQ(Line(DeviceSlot::Speaker), "Side tone: none");
  devices->Bind(DeviceSlot::Speaker, "alsa:no_such_card");
  EXPECT_EQ(Line(DeviceSlot::Speaker).rfind("Side tone: none — cannot open the sound device", 0),
            0u)
      << Line(DeviceSlot::Speaker);
}

}  // namespace
