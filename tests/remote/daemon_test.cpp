/*
 * Runs the daemon inside the test process through RunDaemon and checks its exit status, the lines
 * it reports and what reaches the key lines. The fixture points the options and the platform's
 * hooks at a temporary folder and a fake kernel. RunDaemon calls the Listening hook once it can be
 * reached, and from there a test sends its datagrams or raises a signal. A hook in a run meant to
 * succeed must bring about the end, or RunDaemon would not return. A few smaller tests cover
 * option parsing, the settings path and the names offered to clients.
 */
#include "remote/daemon.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "devices/fake_sys_calls.h"
#include "encoding/code_table.h"
#include "keyer/engine.h"
#include "keyer/keyer_state.h"
#include "remote/remote_server.h"
#include "settings/settings_file.h"
#include "udp_send.h"
#include "winkeyer_client.h"

namespace {

const std::string Esc(1, EscapeByte);

TEST(DaemonOptions, TakeTheSettingsFileLikeTheKeyer) {
  std::string error;
  EXPECT_EQ(ParseDaemonOptions({"tavokd"}, &error)->SettingsPath, "");
  EXPECT_EQ(ParseDaemonOptions({"tavokd", "--settings", "/x/T.INI"}, &error)->SettingsPath,
            "/x/T.INI");
  EXPECT_EQ(ParseDaemonOptions({"tavokd", "--settings=/y/T.INI"}, &error)->SettingsPath,
            "/y/T.INI");
  // An option that merely begins like --port is unknown, not taken as --port with something left
  // over.
  EXPECT_FALSE(ParseDaemonOptions({"tavokd", "--port-number", "6789"}, &error));
  EXPECT_EQ(error, "unknown option \"--port-number\"; see tavokd --help");
  EXPECT_FALSE(ParseDaemonOptions({"tavokd", "--settings"}, &error));
}

TEST(DaemonOptions, WinKeyerTakesThePathOfItsLink) {
  std::string error;
  // Without the option the link is unset, whereas the settings path above is an empty string.
  EXPECT_EQ(ParseDaemonOptions({"tavokd"}, &error)->WinKeyerLink, std::nullopt);
  EXPECT_EQ(ParseDaemonOptions({"tavokd", "--winkeyer", "/run/wk"}, &error)->WinKeyerLink,
            "/run/wk");
  const std::optional<DaemonOptions> both =
      ParseDaemonOptions({"tavokd", "--winkeyer=/run/wk", "--settings", "/x/T.INI"}, &error);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->WinKeyerLink, "/run/wk");
  EXPECT_EQ(both->SettingsPath, "/x/T.INI");
  // Three ways to give no path: nothing follows the option, nothing follows the equals sign, or
  // the next argument is empty.
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"tavokd", "--winkeyer"},
                                              {"tavokd", "--winkeyer="},
                                              {"tavokd", "--winkeyer", ""}}) {
    EXPECT_FALSE(ParseDaemonOptions(bad, &error)) << bad.back();
  }
}

// tavokd reads the file the keyer beside it reads: tavok.INI beside the
// program when it is there (a portable copy), else the config folder's.
TEST(DaemonOptions, WithoutASettingsFileTheKeyersOwnIsRead) {
  // The link leads to the running test program, so the file beside the program is one in the test
  // binary's own folder.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const std::filesystem::path beside = self.parent_path() / "tavok.INI";
  // A leftover file would decide the first answer below, and the test would then overwrite and
  // remove it.
  ASSERT_FALSE(std::filesystem::exists(beside)) << "left over: " << beside;
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  // Copied, because setenv may invalidate the pointer getenv gave. Whether the variable was set at
  // all is still told by oldXdg being null, so an empty value and an unset one are each restored
  // as they were.
  const std::string kept = oldXdg != nullptr ? oldXdg : "";
  setenv("XDG_CONFIG_HOME", "/home/op/cfg", 1);
  EXPECT_EQ(CurrentSettingsFilePath("tavok"), "/home/op/cfg/tavok/tavok.INI");
  std::ofstream(beside) << "[Settings]\r\n";
  EXPECT_EQ(CurrentSettingsFilePath("tavok"), beside.string());
  std::filesystem::remove(beside);
  if (oldXdg != nullptr) {
    setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

// A port is offered under the last part of its path, with its full binding beside it:
// serial:/dev/ttyUSB0 becomes ttyUSB0. The simulated port is offered as null, and the speaker
// entries are left out.
TEST(RemoteDeviceChoices, AreTheListedPortsByTheirDevNameAndNull) {
  const std::vector<FoundDevice> found = {
      {DeviceRole::Port, "ppdev:/dev/parport0", "Parallel port /dev/parport0"},
      {DeviceRole::Port, "serial:/dev/ttyUSB0", "Modem lines of USB serial adapter /dev/ttyUSB0"},
      {DeviceRole::Port, "sim", "Simulated port (no hardware)"},
      {DeviceRole::Speaker, "alsa:default", "Sound card"},
      {DeviceRole::Speaker, "none", "No side tone"}};
  using Choice = std::pair<std::string, std::string>;
  EXPECT_EQ(RemoteDeviceChoices(found), (std::vector<Choice>{{"parport0", "ppdev:/dev/parport0"},
                                                             {"ttyUSB0", "serial:/dev/ttyUSB0"},
                                                             {"null", "sim"}}));
}

// Binding port 0 lets the system choose a free one. The probe is destroyed on return, which gives
// the number up for the daemon to bind.
std::uint16_t FreePort() {
  RemoteServer probe;
  EXPECT_TRUE(probe.Open("127.0.0.1", 0).Ok());
  return probe.Port();
}

// The daemon on stand-ins: a folder of its own for the settings file, the
// simulated port's log and a /dev holding one serial adapter, served by a
// fake kernel; no tick (the lines change only by request and at the end).
class Daemon : public ::testing::Test {
 protected:
  void SetUp() override {
    // The keyer's state is global and outlives a run, so it is reset both before and after each
    // test.
    ResetKeyerState();
    // mkdtemp replaces the X's in place, so folder_ is taken from pattern only after the call.
    std::string pattern = std::filesystem::temp_directory_path() / "tavokd-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    std::filesystem::create_directories(folder_ / "dev");
    // An ordinary file is enough for the adapter to be listed; opening it and setting its modem
    // lines go through kernel_.
    std::ofstream(folder_ / "dev" / "ttyUSB7").put('\n');
    options_.SettingsPath = folder_ / "TAVOK.INI";
    platform_.ProcRoot = folder_ / "proc";
    platform_.DeviceSources = {(folder_ / "dev").string(), (folder_ / "sys").string(), false};
    // platform_ holds a pointer to one member and a lambda over this, so both are good for as long
    // as the fixture lives.
    platform_.Devices.Sys = &kernel_;
    platform_.CodeTablePath = folder_ / "TAVOK.COD";
    platform_.Report = [this](const std::string& line) { reports_.push_back(line); };
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    ResetKeyerState();
  }
  // No sound card is touched: the speaker is bound to nothing.
  void WriteSettings(const std::string& text) {
    // The text follows straight on in [Devices], so a caller can add an LPT1 line first and then
    // open sections of its own. Each call replaces the whole file.
    std::ofstream(options_.SettingsPath) << "[Devices]\nSpeaker=none\nLPT2=sim\n" << text;
  }
  // Gives an empty string when the log was never made, so a search in it simply fails.
  std::string SimLog() const {
    std::ifstream in(folder_ / "lines.csv");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool Reported(const std::string& part) const {
    for (const std::string& r : reports_) {
      if (r.find(part) != std::string::npos) return true;
    }
    return false;
  }

  std::filesystem::path folder_;
  DaemonOptions options_;
  DaemonPlatform platform_;
  FakeSysCalls kernel_;
  // In the order reported; the start-up test relies on that order to match lines to slots.
  std::vector<std::string> reports_;
};

TEST_F(Daemon, ServesTheKeyersSettingsAndReleasesTheLinesOnExit) {
  const std::uint16_t port = FreePort();
  WriteSettings("LPT1=sim:" + (folder_ / "lines.csv").string() + "\n[Settings]\nSpeed=30\n" +
                "[Network]\nPort=" + std::to_string(port) + "\n");
  platform_.Listening = [](std::uint16_t listening) {
    // PTT on the simulated port, then onto the serial adapter, which must
    // take the lines as they are; an arbitrary path is refused.
    SendTo(listening, {Esc + "a1", Esc + "8/etc/passwd", Esc + "8ttyUSB7", Esc + "5"});
  };
  EXPECT_EQ(RunDaemon(options_, platform_), 0);
  EXPECT_EQ(Keyer.Wpm, 30);
  EXPECT_TRUE(Reported("keying from 127.0.0.1 port " + std::to_string(port)));
  EXPECT_NE(SimLog().find(",ptt,1"), std::string::npos) << SimLog();
  bool rtsOn = false;
  for (const FakeSysCalls::Call& c : kernel_.Calls) {
    // TIOCMBIS raises the bits given and leaves the others alone. This asks whether RTS was raised
    // at any time, while ModemLines below holds the state at the end.
    rtsOn = rtsOn || (c.Op == "ioctl" && c.Request == TIOCMBIS && (c.Value & TIOCM_RTS));
  }
  EXPECT_TRUE(rtsOn) << "PTT went to the adapter";
  EXPECT_EQ(kernel_.ModemLines & (TIOCM_RTS | TIOCM_DTR), 0) << "released at the end";
  EXPECT_EQ(kernel_.Count("open"), 1u);  // nothing but the listed adapter was opened
  EXPECT_TRUE(Reported("tavokd: LPT1: " + (folder_ / "dev" / "ttyUSB7").string() +
                       " (serial DTR/RTS), chosen by a network client (ESC 8 ttyUSB7)"));
}

TEST_F(Daemon, SaysAtStartWhatEachSlotKeysAndWhy) {
  const std::string adapter = (folder_ / "dev" / "ttyUSB7").string();
  struct Case {
    std::string Settings;                             // [Devices] beside LPT2=sim, Speaker=none
    // Indexed by slot, LPT1 first, then LPT2, then the speaker; an empty entry leaves the slot to
    // the settings file.
    std::array<std::optional<std::string>, 3> Given;  // --device
    int OpenErrno;                                    // for the adapter and /dev/parport0
    // The beginnings of the first reports; a case may stop before the speaker's line.
    std::vector<std::string> Lines;
  };
  const std::string file = options_.SettingsPath;
  const std::vector<Case> cases = {
      {"",
       {},
       0,
       {"LPT1: /dev/parport0 (parallel port), found for LPT1=auto",
        "LPT2: simulated, chosen in " + file, "Side tone: none, chosen in " + file}},
      {"LPT1=serial:" + adapter + "\n",
       {std::nullopt, "sim", std::nullopt},
       0,
       {"LPT1: " + adapter + " (serial DTR/RTS), chosen in " + file,
        "LPT2: simulated, chosen on the command line"}},
      {"",
       {std::nullopt, "serial:" + adapter, std::nullopt},
       ENOENT,
       {"LPT1: simulated — no parallel port found", "LPT2: simulated — cannot open " + adapter}},
  };
  for (const Case& c : cases) {
    // The daemon runs once per case in the same process, so the global state and the reports of
    // the case before must go first.
    ResetKeyerState();
    reports_.clear();
    kernel_.OpenErrno = {{adapter, c.OpenErrno}, {"/dev/parport0", c.OpenErrno}};
    if (c.OpenErrno == 0) kernel_.OpenErrno.clear();
    WriteSettings(c.Settings + "[Network]\nPort=" + std::to_string(FreePort()) + "\n");
    options_.Devices = c.Given;
    // Ends the run as soon as the server listens; by then every slot has had its line.
    platform_.Listening = [](std::uint16_t) { raise(SIGTERM); };
    EXPECT_EQ(RunDaemon(options_, platform_), 0);
    // One line a slot, in slot order, before the server's.
    ASSERT_GE(reports_.size(), 4u);
    // The four lines required above are the three slots' and the server's, so these indexes exist.
    // Only the start of each line is compared, which leaves room for the reason that follows a
    // failed open.
    for (std::size_t i = 0; i < c.Lines.size(); ++i) {
      EXPECT_EQ(reports_[i].rfind("tavokd: " + c.Lines[i], 0), 0u) << reports_[i];
    }
    EXPECT_TRUE(Reported("keying from 127.0.0.1 port"));
  }
  // The adapter that would not open says why, and what keys instead.
  EXPECT_TRUE(Reported("No such file or directory"));
  // Both checks concern the last case alone, since reports_ is cleared as each case begins. There
  // the adapter given for LPT2 fails with ENOENT.
  EXPECT_TRUE(Reported("Keying the simulated port until the device answers."));
}

TEST_F(Daemon, TheCommandLineOverridesTheFileForTheRunOnly) {
  const std::string adapter = (folder_ / "dev" / "ttyUSB7").string();
  const std::uint16_t filePort = FreePort();
  const std::uint16_t port = FreePort();
  // The first port is already given up when the second is asked for, so the system could hand out
  // the same number, and the test would then show nothing.
  ASSERT_NE(port, filePort);
  WriteSettings("LPT1=serial:" + adapter + "\n[Settings]\nSpeed=20\n[Network]\nPort=" +
                std::to_string(filePort) + "\nAddress=::1\n");
  options_.Port = port;
  options_.Address = "127.0.0.1";
  options_.Wpm = 33;
  // Index 0 is LPT1, which the file binds to the adapter.
  options_.Devices[0] = "sim:" + (folder_ / "lines.csv").string();
  std::uint16_t listening = 0;
  platform_.Listening = [&listening](std::uint16_t p) {
    listening = p;
    // ESC 0 returns to this run's speed, not the file's.
    SendTo(p, {Esc + "a1", Esc + "240", Esc + "0", Esc + "5"});
  };
  EXPECT_EQ(RunDaemon(options_, platform_), 0);
  EXPECT_EQ(listening, port);
  EXPECT_TRUE(Reported("keying from 127.0.0.1 port " + std::to_string(port)));
  EXPECT_EQ(Keyer.Wpm, 33);
  EXPECT_EQ(kernel_.Count("open"), 0u) << "the file's adapter is left alone";
  EXPECT_NE(SimLog().find(",ptt,1"), std::string::npos) << SimLog();
  // Read back from disk, to show that the overriding values were not saved over the file's own.
  std::ifstream in(options_.SettingsPath);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (const std::string& kept : {"LPT1=serial:" + adapter, std::string("Speed=20"),
                                  "Port=" + std::to_string(filePort), std::string("Address=::1")}) {
    EXPECT_NE(text.find(kept), std::string::npos) << kept << " in\n" << text;
  }
}

TEST_F(Daemon, VerboseLinesCarryTheTimeOfDay) {
  const char* oldTz = std::getenv("TZ");
  const std::string keptTz = oldTz != nullptr ? oldTz : "";
  // The stamp is a local time of day, so the zone is fixed for the run; tzset makes the C library
  // take the change up, here and again after the old value is restored.
  setenv("TZ", "UTC", 1);
  tzset();
  WriteSettings("[Network]\nPort=" + std::to_string(FreePort()) + "\n");
  options_.Verbose = true;
  // 2026-12-20 15:21:10.123 UTC.
  platform_.WallClock = [] {
    // 1797780070 seconds are 20807 whole days and 55270 seconds, which is 15 hours, 21 minutes and
    // 10 seconds; the last 123 are the milliseconds.
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(1797780070123));
  };
  // Plain text is reported in quotes and a request as ESC with its code and value apart, so the
  // sent 29 reads as 2 9.
  platform_.Listening = [](std::uint16_t p) { SendTo(p, {"cq", Esc + "29", Esc + "5"}); };
  EXPECT_EQ(RunDaemon(options_, platform_), 0);
  EXPECT_TRUE(Reported("tavokd: 15:21:10.123 from 127.0.0.1:")) << reports_.back();
  EXPECT_TRUE(Reported(": \"cq\""));
  EXPECT_TRUE(Reported(": ESC 2 9"));
  EXPECT_TRUE(Reported(": ESC 5"));
  if (oldTz != nullptr) {
    setenv("TZ", keptTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(Daemon, ListsTheDevicesWithoutOpeningOrMakingAnything) {
  options_.Action = DaemonAction::ListDevices;
  options_.SettingsPath = (folder_ / "none.INI").string();
  std::string out;
  // The list goes out through Print, not Report, which is why reports_ must still be empty at the
  // end.
  platform_.Print = [&out](const std::string& text) { out += text; };
  EXPECT_EQ(RunDaemon(options_, platform_), 0);
  EXPECT_NE(out.find("serial:" + (folder_ / "dev" / "ttyUSB7").string()), std::string::npos) << out;
  EXPECT_NE(out.find("No settings file " + options_.SettingsPath), std::string::npos) << out;
  EXPECT_FALSE(std::filesystem::exists(options_.SettingsPath));
  EXPECT_TRUE(kernel_.Calls.empty());
  EXPECT_TRUE(reports_.empty());
}

TEST_F(Daemon, EndsOnSigterm) {
  WriteSettings("[Network]\nPort=" + std::to_string(FreePort()) + "\n");
  platform_.Listening = [](std::uint16_t) { raise(SIGTERM); };
  EXPECT_EQ(RunDaemon(options_, platform_), 0);
  EXPECT_TRUE(Reported("ending on signal " + std::to_string(SIGTERM)));
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  // The default action is back by the time RunDaemon returns, so a later signal acts on the
  // process as usual.
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// The values the load replaced are named on standard error; the code-table
// file is found beside the settings file (the daemon is not started there),
// with its lines at LF.
TEST_F(Daemon, NamesReplacedSettingsAndFindsTheCodeTableBesideThem) {
  // Speed is not a number and gets replaced; Pitch is acceptable and must not be named.
  WriteSettings("[Settings]\nSpeed=fast\nPitch=700\n[Network]\nPort=" + std::to_string(FreePort()) +
                "\n");
  // With no path set the daemon has to look for the file itself.
  platform_.CodeTablePath.clear();
  std::ofstream(folder_ / "TAVOK.COD") << "my table\nE --\n";
  ASSERT_FALSE(std::filesystem::exists("TAVOK.COD")) << "one in the current folder comes first";
  platform_.Listening = [](std::uint16_t) { raise(SIGTERM); };
  EXPECT_EQ(RunDaemon(options_, platform_), 0);
  EXPECT_TRUE(Reported("tavokd: Speed=fast in [Settings] of \"" + options_.SettingsPath +
                       "\" is not a whole number: replaced by the default 25"));
  EXPECT_FALSE(Reported("Pitch"));
  EXPECT_EQ(Keyer.Wpm, 25);
  // In standard Morse E is a single dit, so a dah in first place shows that the file's table was
  // taken.
  EXPECT_EQ(CodeTable['E'][0], ElemDah);
}

// --winkeyer: served at its path for the run, said where at start, gone at
// the end; the settings file is not told.
TEST_F(Daemon, ServesAWinKeyerAtThePathGivenForThisRun) {
  WriteSettings("[Network]\nPort=" + std::to_string(FreePort()) + "\n");
  const std::string link = folder_ / "run" / "wk";
  options_.WinKeyerLink = link;
  std::string version, slave;
  platform_.Listening = [&](std::uint16_t) {
    // The link's target is read during the run, because the link is gone afterwards and the report
    // is checked against it.
    slave = std::filesystem::read_symlink(link);
    WinKeyerClient client(link);
    client.Send({0x00, 0x02});  // host open
    version = client.Read(1);
    // Raised only after the answer has been read, so the run cannot end before the client is
    // served.
    raise(SIGTERM);
  };
  EXPECT_EQ(RunDaemon(options_, platform_), 0);
  // One character with the code 31, not the two digits.
  EXPECT_EQ(version, std::string(1, 31));
  EXPECT_TRUE(Reported("tavokd: WinKeyer on " + link + " (" + slave + ")"));
  // symlink_status looks at the link itself; following it would also report a dangling link as
  // missing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  std::ifstream in(options_.SettingsPath);
  const std::string file{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(file.find("WinKeyer"), std::string::npos) << file;
}

TEST_F(Daemon, AWinKeyerLinkThatCannotBePublishedIsNamedAndEndsIt) {
  const std::string taken = folder_ / "taken";
  // An ordinary file already stands where the link should go. The daemon must name it and end with
  // status 1 rather than replace it.
  std::ofstream(taken) << "someone's file";
  WriteSettings("[Network]\nPort=" + std::to_string(FreePort()) + "\n[WinKeyer]\nEnabled=True\n" +
                "Link=" + taken + "\n");
  bool listened = false;
  // This hook only notes the call and ends nothing, since the run has to fail before the server
  // listens.
  platform_.Listening = [&](std::uint16_t) { listened = true; };
  EXPECT_EQ(RunDaemon(options_, platform_), 1);
  EXPECT_FALSE(listened);
  EXPECT_TRUE(Reported("tavokd: WinKeyer port: " + taken + " exists"));
}

TEST_F(Daemon, APortInUseIsReportedAndEndsIt) {
  // Holds the port for the whole test, so the daemon's own bind must fail.
  RemoteServer other;
  ASSERT_TRUE(other.Open("127.0.0.1", 0).Ok());
  WriteSettings("[Network]\nPort=" + std::to_string(other.Port()) + "\n");
  bool listened = false;
  platform_.Listening = [&](std::uint16_t) { listened = true; };
  EXPECT_EQ(RunDaemon(options_, platform_), 1);
  EXPECT_FALSE(listened);
  EXPECT_TRUE(Reported("Address already in use"));
}

}  // namespace
