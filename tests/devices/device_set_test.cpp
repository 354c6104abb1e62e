// The [Devices] bindings at work: which backend each slot gets, what is
// reported when a device cannot be opened, the simulated log, and that
// closing releases every line.
#include "devices/device_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "alsa_configs.h"
#include "devices/alsa_tone_sink.h"
#include "devices/sim_tone_sink.h"
#include "engine_on_io.h"
#include "fake_sys_calls.h"
#include "keyer/port_output.h"
#include "keyer/text_queue.h"
#include "support/temp_path.h"

namespace {

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class Devices : public EngineOnIo {
 protected:
  void SetUp() override { EngineOnIo::SetUp(); }
  void TearDown() override {
    // Closing the set releases its lines and unmaps its ports from io, so it goes while the
    // engine's platform is still in place.
    devices.reset();
    EngineOnIo::TearDown();
  }
  // Builds a set over the fake kernel, with no slot bound by the test yet. The new set is
  // constructed before the assignment destroys the old one, so a test that calls this twice resets
  // devices first; otherwise both sets would be alive on the same io for a moment.
  DeviceSet& Make(std::uint16_t lpt1 = DeviceSet::Lpt1Base) {
    DeviceEnvironment environment;
    environment.Sys = &fake;
    environment.AlsaConfig = NullPcmConfig;
    // Empty unless the test fills fileSink before calling Make.
    environment.OpenFileSink = fileSink;
    devices = std::make_unique<DeviceSet>(io, lpt1, DeviceSet::Lpt2Base, std::move(environment));
    return *devices;
  }
  const DeviceStatus& Status(DeviceSlot slot) const { return devices->Status(slot); }

  // Declared before devices, so it outlives the set that holds a pointer to it.
  FakeSysCalls fake;
  std::function<OpenResult<ToneSink>(const std::string&)> fileSink;
  std::unique_ptr<DeviceSet> devices;
};

// Auto treats a missing port as normal and falls back silently, but a port that exists and cannot
// be used is reported along with what to do about it.
TEST_F(Devices, AutoTakesTheParallelPortWhenItOpensElseTheSimulatedOne) {
  const struct {
    const char* Name;
    std::function<void(FakeSysCalls&)> Inject;
    const char* Active;
    std::vector<std::string> Error;  // empty: no error
  } rows[] = {
      {"present", [](FakeSysCalls&) {}, "ppdev:/dev/parport0", {}},
      {"absent", [](FakeSysCalls& f) { f.OpenErrno["/dev/parport0"] = ENOENT; }, "sim", {}},
      {"no permission",
       [](FakeSysCalls& f) { f.OpenErrno["/dev/parport0"] = EACCES; },
       "sim",
       {"LPT1 (auto): cannot open /dev/parport0: Permission denied", "group lp",
        "Keying the simulated port instead."}},
      {"held by lp",
       [](FakeSysCalls& f) { f.IoctlErrno[PPCLAIM] = EBUSY; },
       "sim",
       {"LPT1 (auto)", "unload the lp module"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // A fresh fake drops the previous row's injected errors and any claim. No set is alive at this
    // point, because each row ends by closing its own.
    fake = FakeSysCalls();
    row.Inject(fake);
    Make().Bind(DeviceSlot::Lpt1, "auto");
    EXPECT_EQ(Status(DeviceSlot::Lpt1).Active, row.Active);
    if (row.Error.empty()) {
      EXPECT_EQ(Status(DeviceSlot::Lpt1).Error, "");
    }
    for (const std::string& part : row.Error) {
      EXPECT_TRUE(Contains(Status(DeviceSlot::Lpt1).Error, part))
          << Status(DeviceSlot::Lpt1).Error << "\nlacks: " << part;
    }
    devices.reset();
  }
  fake = FakeSysCalls();
  Make().Bind(DeviceSlot::Lpt2, "auto");
  EXPECT_EQ(Status(DeviceSlot::Lpt2).Active, "ppdev:/dev/parport1");
  devices.reset();
  // The port LPT1 already holds is not LPT2's.
  Make().Bind(DeviceSlot::Lpt1, "ppdev:/dev/parport1");
  devices->Bind(DeviceSlot::Lpt2, "auto");
  // The busy port in the table above produced an error. Here the holder is the set's own LPT1, so
  // LPT2 goes to the simulated port without one.
  EXPECT_EQ(Status(DeviceSlot::Lpt2).Active, "sim");
  EXPECT_EQ(Status(DeviceSlot::Lpt2).Error, "");
}

TEST_F(Devices, BindingAgainLeavesAServingDeviceAloneAndReopensAFailedOne) {
  Make().Bind(DeviceSlot::Lpt1, "ppdev:/dev/parport0");
  const std::size_t calls = fake.Calls.size();
  devices->Bind(DeviceSlot::Lpt1, "ppdev:/dev/parport0");
  // Equal call counts mean the device was neither closed nor reopened, nor were its lines touched.
  EXPECT_EQ(fake.Calls.size(), calls) << "unchanged preferences applied again";

  StartAtRest();
  // With zero good ioctls left, the very next one fails, which is the key-down write below.
  fake.UnplugAfter(0, EIO);
  PortOut(Keyer.KeyPort, KeyDownValue);
  ASSERT_EQ(devices->Port(DeviceSlot::Lpt1).LastFailure().Errno, EIO);
  fake.Replug();
  // Without CheckFailures first: the failed port still holds its claim.
  devices->Bind(DeviceSlot::Lpt1, "ppdev:/dev/parport0");
  EXPECT_EQ(Status(DeviceSlot::Lpt1).Error, "");
  EXPECT_EQ(Status(DeviceSlot::Lpt1).Active, "ppdev:/dev/parport0");
  // One descriptor left open shows that the failed port was closed as well as replaced.
  EXPECT_EQ(fake.OpenFds, 1);
  // The fake rejected the earlier key-down write before storing it, so this value can only have
  // arrived through the new port.
  EXPECT_EQ(fake.PpControl, KeyDownValue) << "the new port takes the engine's registers";
}

TEST_F(Devices, PortThatCannotBeOpenedKeysTheSimulatedPortAtItsBase) {
  fake.OpenErrno["/dev/ttyUSB1"] = EACCES;
  // LPT1 is moved to 0x3BC and never bound; the writes below show that it is mapped and keys its
  // simulated port all the same.
  Make(0x3BC).Bind(DeviceSlot::Lpt2, "serial:/dev/ttyUSB1");
  EXPECT_EQ(Status(DeviceSlot::Lpt2).Error,
            "LPT2 (serial:/dev/ttyUSB1): cannot open /dev/ttyUSB1: Permission denied; add your "
            "user to the group dialout (sudo usermod -aG dialout $USER) and log in again. Keying "
            "the simulated port instead.");
  EXPECT_EQ(Status(DeviceSlot::Lpt2).Active, "sim");

  StartAtRest();
  PortOut(0x27A, KeyDownValue);
  EXPECT_TRUE(devices->Port(DeviceSlot::Lpt2).Fallback().Current().Key);
  // The key is written at base plus 2: 0x3BC + 2 = 0x3BE for LPT1, as 0x27A is for LPT2 above.
  // 0x37A would be that register at the usual base 0x378, where nothing answers.
  PortOut(0x3BE, KeyDownValue);
  EXPECT_TRUE(devices->Port(DeviceSlot::Lpt1).Fallback().Current().Key);
  EXPECT_EQ(PortIn(0x37A), 0xFF) << "LPT1 is mapped where discovery put it, not at 0x378";
}

// A binding of the wrong kind leaves a port slot keying the simulated port, while the speaker slot
// ends up with no sink at all, so callers of Sink must expect null.
TEST_F(Devices, ValuesThatCannotServeTheSlotAreReported) {
  Make();
  devices->Bind(DeviceSlot::Lpt1, "alsa:default");
  EXPECT_TRUE(Contains(Status(DeviceSlot::Lpt1).Error, "LPT1: \"alsa:default\" cannot key a port"))
      << Status(DeviceSlot::Lpt1).Error;
  EXPECT_EQ(Status(DeviceSlot::Lpt1).Active, "sim");
  devices->Bind(DeviceSlot::Speaker, "serial:/dev/ttyUSB0");
  EXPECT_TRUE(Contains(Status(DeviceSlot::Speaker).Error, "cannot sound the side tone"));
  EXPECT_EQ(Status(DeviceSlot::Speaker).Active, "none");
  EXPECT_EQ(devices->Sink(), nullptr);
  // fileSink was left empty before Make, so the set has no way to open this file.
  devices->Bind(DeviceSlot::Speaker, "file:/tmp/practice.wav");
  EXPECT_TRUE(Contains(Status(DeviceSlot::Speaker).Error, "tavok-render"))
      << "no audio-file writer is linked in";
  EXPECT_EQ(Status(DeviceSlot::Speaker).Active, "none");
}

TEST_F(Devices, SpeakerAutoWithoutASoundCardHasNoSideToneAndSaysWhy) {
  Make().Bind(DeviceSlot::Speaker, "auto");
  EXPECT_EQ(Status(DeviceSlot::Speaker).Active, "none");
  EXPECT_TRUE(Contains(Status(DeviceSlot::Speaker).Error,
                       "Speaker (auto): cannot open the sound device default"))
      << Status(DeviceSlot::Speaker).Error;
  EXPECT_TRUE(Contains(Status(DeviceSlot::Speaker).Error, "No side tone."));
  StartAtRest();
  ToneOn();
  // The speaker keeps track of its gate even with no sink to sound it.
  EXPECT_TRUE(devices->Speaker().Gated());
}

TEST_F(Devices, SpeakerBindingsChooseTheirSinks) {
  std::string opened;
  fileSink = [&](const std::string& path) {
    opened = path;
    OpenResult<ToneSink> result;
    // The simulated sink travels as a plain ToneSink, which is what the set expects from an
    // opener; the cast at the end of the test recovers its real type.
    result.Device = std::move(SimToneSink::Open("").Device);
    return result;
  };
  Make().Bind(DeviceSlot::Speaker, "alsa:tavok_null");
  EXPECT_EQ(Status(DeviceSlot::Speaker).Active, "alsa:tavok_null");
  EXPECT_EQ(Status(DeviceSlot::Speaker).Error, "");
  StartAtRest();
  ToneOn();
  auto* alsa = dynamic_cast<AlsaToneSink*>(devices->Sink());
  ASSERT_NE(alsa, nullptr);
  EXPECT_TRUE(alsa->On());
  // This sink receives the frequency with its fraction: a rounded 800 would miss the 0.01
  // tolerance. The simulated sink below reports the same tone as 800.
  EXPECT_NEAR(alsa->FrequencyHz(), 800.25, 0.01);

  devices->Bind(DeviceSlot::Speaker, "file:/tmp/practice.wav");
  EXPECT_EQ(opened, "/tmp/practice.wav");
  EXPECT_EQ(Status(DeviceSlot::Speaker).Active, "file:/tmp/practice.wav");
  ASSERT_NE(devices->Sink(), nullptr);
  // Casting to a reference throws if the sink has another type, so a wrong sink fails the test
  // here too.
  EXPECT_EQ(dynamic_cast<SimToneSink&>(*devices->Sink()).ToneHz(), 800)
      << "the new sink takes over the sounding tone";
}

// Changes the device in the middle of a transmission: the new one must start from the engine's
// present key and PTT state, not from rest.
TEST_F(Devices, RebindingWhileKeyedHandsTheLinesOver) {
  Make().Bind(DeviceSlot::Lpt1, "sim");
  StartAtRest();
  SetPTT(true);
  PortOut(Keyer.KeyPort, KeyDownValue);
  devices->Bind(DeviceSlot::Lpt1, "serial:/dev/ttyUSB0");
  EXPECT_EQ(fake.ModemLines & (TIOCM_DTR | TIOCM_RTS), TIOCM_DTR | TIOCM_RTS);
  PortOut(Keyer.KeyPort, KeyUpValue);
  SetPTT(false);
  // Both lines drop only if the new backend knew they were up. One that assumed a key-up start
  // would see nothing to change and leave them raised.
  EXPECT_EQ(fake.ModemLines & (TIOCM_DTR | TIOCM_RTS), 0) << "the key-up write is a change";
}

TEST_F(Devices, SimLogIsOneCsvLinePerChangeAndClosingReleasesEveryLine) {
  TempPath log(".csv");
  Make().Bind(DeviceSlot::Lpt1, "sim:" + log.str());
  // Both slots name the same file, so key, PTT, aux and tone changes end up interleaved in one
  // log.
  devices->Bind(DeviceSlot::Speaker, "sim:" + log.str());
  EXPECT_EQ(Status(DeviceSlot::Lpt1).Active, "sim:" + log.str());
  StartAtRest();
  SetPTTEnabled(true);
  QueueText("E");
  // Waiting for the start comes first: before the engine picks up the text, IsSending may still be
  // false, and the second wait would then end at once.
  ASSERT_TRUE(StepUntil([] { return IsSending(); }));
  ASSERT_TRUE(StepUntil([] { return !IsSending(); }));
  SetPTT(true);
  // One byte changes two lines and so gives two rows, key=1 and aux=1. PTT is already up and adds
  // none.
  PortOut(Keyer.KeyPort, KeyDownValue | AuxBit);
  ToneOn();
  // Key, PTT, aux and tone are all still on here, so the closing rows in the log come from the
  // set's destruction.
  devices.reset();

  const auto digits = [](const std::string& s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::istringstream in(log.Read());
  std::string row;
  std::vector<std::string> changes;
  long long lastUs = 0;
  while (std::getline(in, row)) {
    // time_us,line,value
    std::istringstream fields(row);
    std::string timeUs, line, value, extra;
    std::getline(fields, timeUs, ',');
    std::getline(fields, line, ',');
    std::getline(fields, value, ',');
    // The last getline must fail, which holds a row to exactly three fields.
    ASSERT_TRUE(digits(timeUs) && digits(value) && !std::getline(fields, extra)) << row;
    ASSERT_TRUE(line == "key" || line == "ptt" || line == "aux" || line == "tone") << row;
    // Equal times are accepted, since one write can change several lines.
    EXPECT_GE(std::stoll(timeUs), lastUs) << "time runs forward";
    lastUs = std::stoll(timeUs);
    changes.push_back(line + "=" + value);
  }
  // The first six rows are the dit of "E" with PTT around it, the next four are the manual keying,
  // and the last four are the release on closing, port lines before the tone.
  EXPECT_EQ(changes, (std::vector<std::string>{"ptt=1", "key=1", "tone=800", "key=0", "tone=0",
                                               "ptt=0", "ptt=1", "key=1", "aux=1", "tone=800",
                                               "key=0", "aux=0", "ptt=0", "tone=0"}));
  // Closing must also unmap the ports, or io would be left pointing at destroyed devices.
  EXPECT_EQ(io.DeviceAt(0x378), nullptr);
  EXPECT_EQ(io.DeviceAt(0x61), nullptr);
}

}  // namespace
