/*
 * Runs whole keyer sessions against temporary folders, recording devices and a fake kernel. Each
 * test writes a settings file or gives settings directly, fills in the options, starts a session
 * and then checks the engine's globals, the reported lines, the opened devices and the saved file.
 * A running thread through the tests is that the operator's bindings, a client's device choice and
 * command-line overrides stay apart: the last two change what is keyed but not what is saved.
 * Options must be complete before the session is constructed.
 */
#include "session/keyer_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devices/fake_sys_calls.h"
#include "keyer/paddle.h"
#include "keyer/port_output.h"
#include "support/engine_fixture.h"

namespace {

// A folder of one test's own, removed with what it holds.
class Folder {
 public:
  Folder() {
    std::string pattern = std::filesystem::temp_directory_path() / "tavok-session-XXXXXX";
    // ADD_FAILURE because the fatal ASSERT macros return from the function and cannot be used in a
    // constructor.
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = pattern;
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A front-end that keys as a client would and notes what it was told, and
// what the engine was doing, at each call.
class FakeFrontEnd final : public SessionFrontEnd {
 public:
  std::string_view Name() const override { return "fake"; }
  FrontEndState Start(KeyerSession&) override {
    Calls.push_back("start");
    // PTT is left on so that Stop can tell whether the engine was still running when it was
    // called.
    SetPTT(true);  // a client's request
    return {"started", false};
  }
  FrontEndState ApplySettings(KeyerSession& session) override {
    // The speed is read through the session, so the noted call also shows which settings were in
    // force, as in "apply 40".
    Calls.push_back("apply " + std::to_string(session.Settings().Speed));
    // The flag marks the text as an error; the session reports this one but not "started", whose
    // flag is false.
    return {"bad", true};
  }
  void Stop() override {
    Calls.push_back("stop");
    PttAtStop = PTTState();
  }

  std::vector<std::string> Calls;
  bool PttAtStop = false;
};

// Base fixture whose paths all lie in its own folder, with ALSA off. The report callback captures
// the fixture, and the sessions are locals of the test bodies, so they are gone before the
// fixture's members are.
class Session : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::filesystem::create_directories(folder_.Path() / "dev");
    options_.SettingsPath = folder_ / "TAVOK.INI";
    options_.ProcRoot = folder_ / "proc";
    options_.DeviceSources = {folder_ / "dev", folder_ / "sys", false};
    options_.BindEngine = false;  // the fixture's recording devices
    options_.Report = [this](const std::string& line) { Reports.push_back(line); };
  }
  void WriteSettings(const std::string& text) { std::ofstream(options_.SettingsPath) << text; }

  Folder folder_;
  KeyerSessionOptions options_;
  std::vector<std::string> Reports;
};

TEST_F(Session, AppliesTheFileAndStopsFrontEndsBeforeTheKeyerCloses) {
  WriteSettings("[Settings]\nSpeed=33\nPTT Enabled=True\n");
  options_.OpenDevices = false;
  // Declared outside the block because the session calls its Stop while being destroyed, and
  // because its notes are read afterwards.
  FakeFrontEnd fake;
  {
    KeyerSession session(options_);
    session.AddFrontEnd(fake);
    session.Start();
    EXPECT_EQ(Keyer.Wpm, 33);
    EXPECT_TRUE(Keyer.PttEnabled);
    EXPECT_TRUE(fake.Calls.empty()) << "front-ends wait for the code table";
    EXPECT_FALSE(session.FrontEndStateOf("fake"));

    session.StartFrontEnds();
    EXPECT_EQ(session.FrontEndStateOf("fake")->Text, "started");
    Prefs.Speed = 40;
    session.ApplySettings();
    EXPECT_EQ(Keyer.Wpm, 40);
    EXPECT_EQ(session.FrontEndStateOf("fake")->Text, "bad");
    EXPECT_EQ(Reports, (std::vector<std::string>{"bad"})) << "a front-end's error is reported";
    // A name that was never added gives an empty optional, not an empty state.
    EXPECT_FALSE(session.FrontEndStateOf("other"));
  }
  // Leaving the block destroyed the session, which is what added "stop".
  EXPECT_EQ(fake.Calls, (std::vector<std::string>{"start", "apply 40", "stop"}));
  EXPECT_TRUE(fake.PttAtStop) << "stopped before KeyerClose";
  EXPECT_FALSE(PTTState()) << "then KeyerClose switched PTT off";
  EXPECT_EQ(PttEdges().back().Level, 0);
  // Prefs is a global and outlives the test, so the edited speed must not reach the next one.
  Prefs = TPrefs{};
}

TEST_F(Session, GivenSettingsNeedNoFileAndStartNoPaddleThread) {
  options_.SettingsPath.clear();
  options_.OpenDevices = false;
  // The paddle is read one address below the control port, so 0x37A gives the 0x379 expected
  // below.
  options_.LptControlPort = {0x37A, 0};
  options_.Paddle = PaddlePolling::Caller;
  TPrefs given;
  given.Speed = 18;
  given.PaddleEnabled = true;
  given.PaddleReverse = true;
  options_.GivenPrefs = given;
  KeyerSession session(options_);
  session.Start();
  EXPECT_EQ(Keyer.Wpm, 18);
  EXPECT_EQ(Keyer.PaddlePort, 0x379);
  // With the paddle reversed, the dit side sends a dah.
  EXPECT_EQ(Keyer.DitElement, ElemDah);
  EXPECT_EQ(PaddleThread, nullptr) << "the caller polls the paddle";
  EXPECT_EQ(Prefs, TPrefs{}) << "the given settings stay the session's own";
  // Without a settings path, saving returns no error and writes nothing.
  EXPECT_TRUE(session.SaveSettings().empty());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "TAVOK.INI"));
}

TEST_F(Session, ChoosesTheKeyingDeviceByItsListedNameOnly) {
  // Nothing is created at this path, so opening it fails and the session must report that.
  const std::string missing = folder_ / "parport9";
  WriteSettings("[Devices]\nLPT1=ppdev:" + missing + "\nSpeaker=none\n");
  options_.Io = &io;
  KeyerSession session(options_);
  session.Start();
  ASSERT_EQ(Reports.size(), 1u) << "the device that cannot be opened";
  EXPECT_NE(Reports[0].find(missing), std::string::npos) << Reports[0];
  EXPECT_NE(session.DeviceError(DeviceSlot::Lpt1), "");
  // The test's dev folder is empty, which leaves only "null" to offer.
  EXPECT_EQ(session.DeviceChoiceNames(), (std::vector<std::string>{"null"}));

  // SelectDevice has three outcomes: an empty optional for a name it does not accept, an empty
  // string for success, and a message when the device was refused or did not open.
  EXPECT_FALSE(session.SelectDevice("/etc/passwd"));
  EXPECT_FALSE(session.SelectDevice("parport9")) << "not listed";
  const std::optional<std::string> error = session.SelectDevice("null");
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "");
  EXPECT_EQ(session.Bindings().LPT1, "ppdev:" + missing) << "the operator's binding stays";
  // The start-up error goes once the slot has a working device again.
  EXPECT_EQ(session.DeviceError(DeviceSlot::Lpt1), "");
  EXPECT_EQ(session.Devices()->Status(DeviceSlot::Lpt1).Active, "sim");
}

// The session on the fake kernel: two serial adapters and a serial console
// in the test's own /dev, and a /sys that names the console.
class SessionDevices : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    // Real files let the search find the names, while opening them goes through the fake kernel.
    for (const char* name : {"ttyUSB0", "ttyUSB1", "ttyS0"}) {
      std::ofstream(folder_ / ("dev/" + std::string(name))).put('\n');
    }
    const std::filesystem::path tty = folder_.Path() / "sys/class/tty";
    // These numbers match the fake kernel's table below: 4:64 for ttyS0 and 188:1 for ttyUSB1.
    // They let a console be recognised by device number and not just by file name.
    for (const auto& [name, number] : {std::pair{"ttyS0", "4:64"}, {"ttyUSB1", "188:1"}}) {
      std::filesystem::create_directories(tty / name);
      std::ofstream(tty / name / "dev") << number << "\n";
    }
    std::filesystem::create_directories(tty / "console");
    std::ofstream(tty / "console/active") << "tty0 ttyS0\n";
    kernel.Devices = {
        {Dev("ttyUSB0"), {188, 0}}, {Dev("ttyUSB1"), {188, 1}}, {Dev("ttyS0"), {4, 64}}};
    options_.DeviceSources.TtyClassDir = tty.string();
    options_.SysDir = (folder_.Path() / "sys").string();
    options_.Devices.Sys = &kernel;
    options_.Io = &io;
  }
  void TearDown() override {
    Prefs = TPrefs{};
    Session::TearDown();
  }
  std::string Dev(const std::string& name) const { return folder_ / ("dev/" + name); }
  std::string FileText() const {
    std::ifstream in(options_.SettingsPath);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The cast is there for the call to Devices(); only the slot's status is read.
  std::string Active(const KeyerSession& session, DeviceSlot slot) const {
    return const_cast<KeyerSession&>(session).Devices()->Status(slot).Active;
  }

  // Held by the fixture because the options keep a pointer to it, so it must outlive each test's
  // session.
  FakeSysCalls kernel;
};

TEST_F(SessionDevices, AClientsChoiceIsThisRunsAndNeitherShownNorSaved) {
  WriteSettings("[Devices]\nLPT1=serial:" + Dev("ttyUSB0") + "\nLPT2=sim\nSpeaker=none\n");
  KeyerSession session(options_);
  session.Start();
  // Comparing with "" also rules out a refusal, since an empty optional does not equal an empty
  // string.
  ASSERT_EQ(session.SelectDevice("null"), "");
  EXPECT_EQ(Active(session, DeviceSlot::Lpt1), "sim");
  EXPECT_EQ(session.DeviceLine(DeviceSlot::Lpt1),
            "LPT1: simulated, chosen by a network client (ESC 8 null)");
  EXPECT_EQ(session.Bindings().LPT1, "serial:" + Dev("ttyUSB0")) << "what the Hardware page shows";

  // The operator's OK and Save, the slot's binding not edited.
  session.ApplySettings();
  EXPECT_EQ(Active(session, DeviceSlot::Lpt1), "sim") << "the client's choice stays";
  ASSERT_EQ(session.SaveSettings(), "");
  EXPECT_NE(FileText().find("LPT1=serial:" + Dev("ttyUSB0")), std::string::npos) << FileText();
  // The simulated port came from the client, so it must not replace the operator's adapter in the
  // file.
  EXPECT_EQ(FileText().find("LPT1=sim"), std::string::npos) << FileText();

  // An edit of the slot takes it back from the client.
  session.Bindings().LPT1 = "serial:" + Dev("ttyUSB1");
  session.ApplySettings();
  EXPECT_EQ(Active(session, DeviceSlot::Lpt1), "serial:" + Dev("ttyUSB1"));
}

TEST_F(SessionDevices, AClientsDeviceThatDoesNotOpenLeavesTheWorkingOneKeying) {
  WriteSettings("[Devices]\nLPT1=serial:" + Dev("ttyUSB0") + "\nLPT2=sim\nSpeaker=none\n");
  // The fake open of this adapter fails with EACCES, which gives the "Permission denied" looked
  // for below.
  kernel.OpenErrno[Dev("ttyUSB1")] = EACCES;
  KeyerSession session(options_);
  session.Start();
  SetPTT(true);
  ASSERT_TRUE(kernel.ModemLines & TIOCM_RTS);
  // Counted before the failed choice: an unchanged number proves that the old adapter was not
  // closed to try the new one.
  const std::size_t closes = kernel.Count("close");

  const std::optional<std::string> error = session.SelectDevice("ttyUSB1");
  ASSERT_TRUE(error);
  for (const std::string& part :
       {Dev("ttyUSB1"), std::string("Permission denied"), "LPT1 keeps serial:" + Dev("ttyUSB0")}) {
    EXPECT_NE(error->find(part), std::string::npos) << *error;
  }
  EXPECT_EQ(Active(session, DeviceSlot::Lpt1), "serial:" + Dev("ttyUSB0"));
  EXPECT_EQ(session.DeviceError(DeviceSlot::Lpt1), "");
  EXPECT_FALSE(session.KeyingFailed());
  EXPECT_EQ(kernel.Count("close"), closes) << "the working adapter was never let go";
  EXPECT_TRUE(kernel.ModemLines & TIOCM_RTS) << "PTT stayed on";

  // Once it opens, the new one takes over.
  kernel.OpenErrno.clear();
  EXPECT_EQ(session.SelectDevice("/dev/ttyUSB1"), std::nullopt) << "the session takes names only";
  EXPECT_EQ(session.SelectDevice("ttyUSB1"), "");
  EXPECT_EQ(Active(session, DeviceSlot::Lpt1), "serial:" + Dev("ttyUSB1"));
  // The one further close is the old adapter's, let go only after the new one has opened.
  EXPECT_EQ(kernel.Count("close"), closes + 1);
}

TEST_F(SessionDevices, TheConsoleIsNeitherOfferedNorKeyedUnderAnyName) {
  WriteSettings("[Devices]\nLPT1=serial:" + Dev("ttyUSB0") + "\nLPT2=sim\nSpeaker=none\n");
  KeyerSession session(options_);
  session.Start();
  // ttyS0 is left out because the console list in the fake /sys names it.
  EXPECT_EQ(session.DeviceChoiceNames(), (std::vector<std::string>{"ttyUSB0", "ttyUSB1", "null"}));

  // The kernel's console on a USB adapter, named by its device number.
  std::ofstream(folder_ / "sys/class/tty/console/active") << "ttyUSB1\n";
  // The console list is read again on each call: ttyS0 is offered once more and ttyUSB1 drops out,
  // with the same session running.
  EXPECT_EQ(session.DeviceChoiceNames(), (std::vector<std::string>{"ttyUSB0", "ttyS0", "null"}));
  std::ofstream(folder_ / "sys/class/tty/console/active") << "ttyS0 ttyUSB1\n";
  const std::size_t opens = kernel.Count("open");
  for (const char* console : {"ttyS0", "ttyUSB1"}) {
    // A console gets a message that says why, unlike an unknown name, which gets an empty
    // optional.
    const std::optional<std::string> error = session.SelectDevice(console);
    ASSERT_TRUE(error) << console;
    EXPECT_NE(error->find("console"), std::string::npos) << *error;
  }
  EXPECT_EQ(kernel.Count("open"), opens) << "not even opened";
  EXPECT_EQ(Active(session, DeviceSlot::Lpt1), "serial:" + Dev("ttyUSB0"));
}

TEST_F(SessionDevices, CommandLineBindingsAreOpenedInsteadAndNeverSaved) {
  WriteSettings("[Devices]\nLPT1=serial:" + Dev("ttyUSB0") + "\nLPT2=sim\n");
  // Index 0 overrides LPT1 and index 2 the speaker. Index 1 stays unset, so LPT2 still comes from
  // the file, as the reported lines show.
  options_.BindingOverrides[0] = "sim";
  options_.BindingOverrides[2] = "none";
  options_.ReportDeviceLines = true;
  KeyerSession session(options_);
  session.Start();
  EXPECT_EQ(kernel.Count("open"), 0u) << "the file's adapter is left alone";
  EXPECT_EQ(Reports,
            (std::vector<std::string>{"LPT1: simulated, chosen on the command line",
                                      "LPT2: simulated, chosen in " + options_.SettingsPath,
                                      "Side tone: none, chosen on the command line"}));
  ASSERT_EQ(session.SaveSettings(), "");
  EXPECT_NE(FileText().find("LPT1=serial:" + Dev("ttyUSB0")), std::string::npos) << FileText();
  // The file named no speaker, so auto is saved and not the "none" from the command line.
  EXPECT_NE(FileText().find("Speaker=auto"), std::string::npos) << FileText();
}

// Whether what the engine keys reaches the transmitter: the CW port's
// device, and LPT1's (PTT) when PTT control is on.
TEST_F(SessionDevices, KeyingFailsWithTheCwPortAndWithPttsPortUnderPttControl) {
  // Port=1 puts CW on LPT2, which is simulated, while PTT goes out through the serial adapter on
  // LPT1.
  WriteSettings("[Devices]\nLPT1=serial:" + Dev("ttyUSB0") +
                "\nLPT2=sim\nSpeaker=none\n[Settings]\nPort=1\n");
  KeyerSession session(options_);
  session.Start();
  ASSERT_EQ(session.KeyingSlot(), DeviceSlot::Lpt2);
  // From here on the fake adapter counts as unplugged, so the next write to it fails.
  kernel.UnplugAfter(0);
  SetPTT(true);  // the adapter's RTS: the write fails
  ASSERT_TRUE(session.Devices()->Failed(DeviceSlot::Lpt1));
  // LPT1 has failed but carries only PTT, which does not count while PTT control is off.
  EXPECT_FALSE(session.KeyingFailed()) << "CW on LPT2, PTT control off";
  Prefs.PTTEnabled = true;
  session.ApplySettings();
  EXPECT_TRUE(session.KeyingFailed());
  // Port=0 moves CW to the failed LPT1, so keying fails even with PTT control switched off again.
  Prefs.Port = 0;
  Prefs.PTTEnabled = false;
  session.ApplySettings();
  EXPECT_TRUE(session.KeyingFailed()) << "CW on LPT1";
}

}  // namespace
