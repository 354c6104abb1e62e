#include "remote/winkeyer_front_end.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "keyer/front_end_ops.h"
#include "support/engine_fixture.h"
#include "winkeyer_client.h"

namespace {

namespace fs = std::filesystem;

// The front-end in a keyer session over the fixture's engine, with a
// settings file and the runtime folder in a folder of the test's own.
class WinKeyerFrontEndTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartAtRest();
    std::string pattern = fs::temp_directory_path() / "tavok-wkfront-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr) oldRuntime_ = runtime;
    setenv("XDG_RUNTIME_DIR", (folder_ / "run").c_str(), 1);
    options_.SettingsPath = folder_ / "TAVOK.INI";
    options_.ProcRoot = folder_ / "proc";
    options_.DeviceSources = {folder_ / "dev", folder_ / "sys", false};
    options_.BindEngine = false;  // the fixture's recording devices
    options_.OpenDevices = false;
    options_.Report = [this](const std::string& line) { Reports.push_back(line); };
  }
  void TearDown() override {
    if (oldRuntime_) {
      setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    fs::remove_all(folder_);
    Prefs = TPrefs{};
    EngineTest::TearDown();
  }
  void WriteSettings(const std::string& text) { std::ofstream(options_.SettingsPath) << text; }
  std::string SettingsFile() const {
    std::ifstream in(options_.SettingsPath);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  // Waits, a bounded time, for the port's thread to see the client come or go.
  static bool ConnectedBecomes(const WinKeyerFrontEnd& w, bool connected) {
    for (int i = 0; i < 400 && w.Port().ClientConnected() != connected; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return w.Port().ClientConnected() == connected;
  }

  fs::path folder_;
  std::optional<std::string> oldRuntime_;
  KeyerSessionOptions options_;
  std::vector<std::string> Reports;
};

// On as [WinKeyer] says, at the default place; moved, kept or stopped as
// each apply says; and gone before the keyer closes.
TEST_F(WinKeyerFrontEndTest, FollowsTheSettingsFromStartToClose) {
  WriteSettings("[WinKeyer]\nEnabled=True\n");
  WinKeyerFrontEnd w;
  KeyerSession session(options_);
  session.AddFrontEnd(w);
  session.Start();
  EXPECT_FALSE(w.Port().Running()) << "not before the code table is final";
  session.StartFrontEnds();
  const std::string first = Path("run/tavok/winkeyer");
  ASSERT_TRUE(w.Port().Running()) << Reports.front();
  EXPECT_EQ(w.Port().LinkPath(), first);
  EXPECT_EQ(fs::read_symlink(first), w.Port().SlavePath());
  EXPECT_EQ(session.FrontEndStateOf("winkeyer")->Text,
            "On " + first + " (" + w.Port().SlavePath() + "); no client connected.");

  WinKeyerClient client(first);
  ASSERT_TRUE(ConnectedBecomes(w, true));
  EXPECT_EQ(session.FrontEndStateOf("winkeyer")->Text,
            "On " + first + " (" + w.Port().SlavePath() + "); a client is connected.");

  // Applied again unchanged: the client keeps its port.
  const std::string slave = w.Port().SlavePath();
  session.ApplySettings();
  EXPECT_EQ(w.Port().SlavePath(), slave);
  EXPECT_TRUE(client.Echo('U'));

  session.WinKeyer().Link = Path("elsewhere/wk");
  session.ApplySettings();
  EXPECT_FALSE(fs::exists(fs::symlink_status(first)));
  EXPECT_EQ(fs::read_symlink(Path("elsewhere/wk")), w.Port().SlavePath());

  session.WinKeyer().Enabled = false;
  session.ApplySettings();
  EXPECT_FALSE(w.Port().Running());
  EXPECT_EQ(session.FrontEndStateOf("winkeyer")->Text, "Off.");
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("elsewhere/wk"))));

  session.WinKeyer().Enabled = true;
  session.ApplySettings();
  ASSERT_TRUE(w.Port().Running());
  session.CloseKeyer();
  EXPECT_FALSE(w.Port().Running());
  EXPECT_FALSE(fs::exists(fs::symlink_status(Path("elsewhere/wk"))));
  EXPECT_TRUE(Reports.empty()) << Reports.front();
}

TEST_F(WinKeyerFrontEndTest, WithoutARuntimeFolderTheLinkGoesBesideTheSettings) {
  unsetenv("XDG_RUNTIME_DIR");
  WriteSettings("[WinKeyer]\nEnabled=True\n");
  WinKeyerFrontEnd w;
  KeyerSession session(options_);
  session.AddFrontEnd(w);
  session.Start();
  session.StartFrontEnds();
  EXPECT_EQ(w.Port().LinkPath(), Path("winkeyer"));
}

// tavokd --winkeyer: on at its path whatever the file says, and the path is
// never saved.
TEST_F(WinKeyerFrontEndTest, AForcedLinkServesThisRunOnlyAndIsNotSaved) {
  WriteSettings("[WinKeyer]\nEnabled=False\nLink=/nowhere/wk\n");
  WinKeyerFrontEnd w(Path("forced"));
  KeyerSession session(options_);
  session.AddFrontEnd(w);
  session.Start();
  session.StartFrontEnds();
  ASSERT_TRUE(w.Port().Running());
  EXPECT_EQ(w.Port().LinkPath(), Path("forced"));
  EXPECT_TRUE(session.SaveSettings().empty());
  const std::string file = SettingsFile();
  EXPECT_NE(file.find("[WinKeyer]\nEnabled=False\nLink=/nowhere/wk"), std::string::npos) << file;
  EXPECT_EQ(file.find("forced"), std::string::npos) << file;
}

TEST_F(WinKeyerFrontEndTest, ALinkThatCannotBePublishedIsAnErrorNamingIt) {
  std::ofstream(Path("taken")) << "someone's file";
  WriteSettings("[WinKeyer]\nEnabled=True\nLink=" + Path("taken") + "\n");
  WinKeyerFrontEnd w;
  KeyerSession session(options_);
  session.AddFrontEnd(w);
  session.Start();
  session.StartFrontEnds();
  EXPECT_FALSE(w.Port().Running());
  const std::optional<FrontEndState> state = session.FrontEndStateOf("winkeyer");
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->Error);
  EXPECT_NE(state->Text.find(Path("taken")), std::string::npos) << state->Text;
  EXPECT_EQ(Reports, std::vector<std::string>{state->Text});

  // Fixed in the preferences: the error goes with the next apply.
  session.WinKeyer().Link = Path("free");
  session.ApplySettings();
  EXPECT_TRUE(w.Port().Running());
  EXPECT_FALSE(session.FrontEndStateOf("winkeyer")->Error);
}

// The operator applies new settings while a logger holds the keyer: when
// the logger lets go, those stay, not the ones of the moment it opened.
TEST_F(WinKeyerFrontEndTest, SettingsAppliedWhileAClientHoldsTheKeyerOutliveIt) {
  WriteSettings("[Settings]\nSpeed=25\n[WinKeyer]\nEnabled=True\n");
  WinKeyerFrontEnd w;
  KeyerSession session(options_);
  session.AddFrontEnd(w);
  session.Start();
  session.StartFrontEnds();
  WinKeyerClient client(w.Port().LinkPath());
  client.Send({0x00, 0x02});  // host open
  ASSERT_EQ(client.Read(1), std::string(1, 31));
  client.Send({0x02, 40});  // speed 40
  ASSERT_TRUE(client.Echo('U'));
  EXPECT_EQ(ReadKeyerSettings().Wpm, 40);

  Prefs.Speed = 30;
  session.ApplySettings();
  ASSERT_TRUE(client.Echo('V'));  // the port has taken the operator's settings
  client.Send({0x00, 0x03});      // host close
  ASSERT_TRUE(client.Echo('W'));
  EXPECT_EQ(ReadKeyerSettings().Wpm, 30);
}

}  // namespace
