#include "session/keyer_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "keyer/paddle.h"
#include "keyer/port_output.h"
#include "support/engine_fixture.h"

namespace {

// A folder of one test's own, removed with what it holds.
class Folder {
 public:
  Folder() {
    std::string pattern = std::filesystem::temp_directory_path() / "tavok-session-XXXXXX";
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
    SetPTT(true);  // a client's request
    return {"started", false};
  }
  FrontEndState ApplySettings(KeyerSession& session) override {
    Calls.push_back("apply " + std::to_string(session.Settings().Speed));
    return {"bad", true};
  }
  void Stop() override {
    Calls.push_back("stop");
    PttAtStop = PTTState();
  }

  std::vector<std::string> Calls;
  bool PttAtStop = false;
};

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
    EXPECT_FALSE(session.FrontEndStateOf("other"));
  }
  EXPECT_EQ(fake.Calls, (std::vector<std::string>{"start", "apply 40", "stop"}));
  EXPECT_TRUE(fake.PttAtStop) << "stopped before KeyerClose";
  EXPECT_FALSE(PTTState()) << "then KeyerClose switched PTT off";
  EXPECT_EQ(PttEdges().back().Level, 0);
  Prefs = TPrefs{};
}

TEST_F(Session, GivenSettingsNeedNoFileAndStartNoPaddleThread) {
  options_.SettingsPath.clear();
  options_.OpenDevices = false;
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
  EXPECT_EQ(Keyer.DitElement, ElemDah);
  EXPECT_EQ(PaddleThread, nullptr) << "the caller polls the paddle";
  EXPECT_EQ(Prefs, TPrefs{}) << "the given settings stay the session's own";
  EXPECT_TRUE(session.SaveSettings().empty());
  EXPECT_FALSE(std::filesystem::exists(folder_ / "TAVOK.INI"));
}

TEST_F(Session, ChoosesTheKeyingDeviceByItsListedNameOnly) {
  const std::string missing = folder_ / "parport9";
  WriteSettings("[Devices]\nLPT1=ppdev:" + missing + "\nSpeaker=none\n");
  options_.Io = &io;
  KeyerSession session(options_);
  session.Start();
  ASSERT_EQ(Reports.size(), 1u) << "the device that cannot be opened";
  EXPECT_NE(Reports[0].find(missing), std::string::npos) << Reports[0];
  EXPECT_NE(session.DeviceError(DeviceSlot::Lpt1), "");
  EXPECT_EQ(session.DeviceChoiceNames(), (std::vector<std::string>{"null"}));

  EXPECT_FALSE(session.SelectDevice("/etc/passwd"));
  EXPECT_FALSE(session.SelectDevice("parport9")) << "not listed";
  const std::optional<std::string> error = session.SelectDevice("null");
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "");
  EXPECT_EQ(session.Bindings().LPT1, "sim");
  EXPECT_EQ(session.DeviceError(DeviceSlot::Lpt1), "");
  EXPECT_EQ(session.Devices()->Status(DeviceSlot::Lpt1).Active, "sim");
}

}  // namespace
