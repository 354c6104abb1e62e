#include "remote/remote_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/port_output.h"
#include "keyer/send_buffer.h"
#include "keyer/text_queue.h"
#include "remote/key_decoder.h"
#include "support/engine_fixture.h"

namespace {

const std::string Esc(1, EscapeByte);

class FakeHost : public RemoteHost {
 public:
  struct Text {
    std::uint32_t FirstTag;
    std::string Keys;
    bool Wrapped;
  };
  void SelectDevice(const std::string& name) override { Devices.push_back(name); }
  void ExitRequested() override { ++Exits; }
  void TextQueued(std::uint32_t firstTag, const std::string& keys, bool wrapped) override {
    Texts.push_back({firstTag, keys, wrapped});
  }
  void SpeedChanged() override { ++SpeedChanges; }
  std::vector<std::string> Devices;
  int Exits = 0;
  std::vector<Text> Texts;
  int SpeedChanges = 0;
};

// A logging program: a UDP socket on 127.0.0.1, connected to the server.
class Client {
 public:
  explicit Client(std::uint16_t serverPort) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(serverPort);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof(server)), 0);
  }
  ~Client() { close(fd_); }
  void Send(std::string_view bytes) {
    EXPECT_EQ(send(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  // A reply that has arrived, or nothing; waits up to waitMs for one.
  std::optional<std::string> Reply(int waitMs = 0) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return std::nullopt;
    char buffer[512];
    const ssize_t n = recv(fd_, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(n));
  }

 private:
  int fd_ = -1;
};

class RemoteKeying : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartAtRest();
    server.SetDefaults(DefaultsFromEngine());
    server.SetKeyingFailed([this] { return keyingFailed.load(); });
    ASSERT_TRUE(server.Open("127.0.0.1", 0).Ok());
    client = std::make_unique<Client>(server.Port());
  }
  void TearDown() override {
    server.Close();
    EngineTest::TearDown();
  }

  // Sends one datagram and lets the server handle it.
  void Request(std::string_view bytes, Client* from = nullptr) {
    (from != nullptr ? from : client.get())->Send(bytes);
    server.PollOnce(1000);
  }
  // Ticks with the server serviced after each, as its thread does.
  void Step(std::uint64_t ticks) {
    for (std::uint64_t i = 0; i < ticks; ++i) {
      clock.Step(1);
      server.PollOnce(0);
    }
  }
  bool AtRest() const {
    return Keyer.ReadPos == 1 && BufferAt(1) == ElemEndText && Keyer.WriteSlot == 1 &&
           Keyer.TickCountdown == 0 && !server.Session()->Busy();
  }
  void RunToRest(std::uint64_t limit = 2'000'000) {
    for (std::uint64_t i = 0; i < limit && !AtRest(); ++i) Step(1);
    ASSERT_TRUE(AtRest());
  }
  std::string Keyed() const { return DecodeKeying(KeyEdges(), Keyer.DitTicks + 1u); }
  std::uint64_t Drops(RemoteDrop why) const { return server.Session()->Drops(why); }

  // The server opened afresh with a log of its lines, and a new client.
  void OpenWithLog() {
    server.Close();
    server.SetLog([this](const std::string& line) { log.push_back(line); });
    ASSERT_TRUE(server.Open("127.0.0.1", 0).Ok());
    client = std::make_unique<Client>(server.Port());
  }

  FakeHost host;
  RemoteServer server{&host, [this] { return clock.Now(); }};
  std::unique_ptr<Client> client;
  std::atomic<bool> keyingFailed{false};  // the keying device, as the session says
  std::vector<std::string> log;
};

TEST_F(RemoteKeying, TextIsTypeAheadBehindTheOperatorsWithLettersInEitherCase) {
  QueueText("T");  // the operator typed a T
  Request("cq De");
  RunToRest();
  EXPECT_EQ(Keyed(), "TCQ DE");  // lower case sent as letters, not as Tavok's prosigns
}

TEST_F(RemoteKeying, ProsignsMapAndCommandCharactersAreDropped) {
  SetPTTEnabled(false);
  Request("*<(>@#|)^");  // AR SK KN BK, then the CQ loop, halt, repeat and PTT off
  RunToRest();
  EXPECT_EQ(Keyed(), "ask~");
  EXPECT_EQ(Keyer.LoopCount, 0);
  EXPECT_TRUE(Keyer.SequencerRunning);
  EXPECT_TRUE(PttEdges().empty());
}

struct ReplyCase {
  const char* Name;
  std::vector<std::string> Requests;
  std::string Reply;
};
void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.Name;
}

class Replies : public RemoteKeying, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, ArriveOnceTheTextHasBeenKeyedAndNotBefore) {
  for (const std::string& r : GetParam().Requests) Request(r);
  std::optional<std::string> reply;
  for (int i = 0; i < 100000 && !(reply = client->Reply()); ++i) Step(1);
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, GetParam().Reply);
  // Sent once the last key up has been followed by its character gap.
  const std::vector<Edge> edges = KeyEdges();
  ASSERT_FALSE(edges.empty());
  EXPECT_EQ(edges.back().Level, 0);
  EXPECT_GE(clock.Now(), edges.back().Tick + Keyer.CharGapTicks);
  RunToRest();
  EXPECT_EQ(KeyEdges().size(), edges.size());  // nothing was keyed after it
  EXPECT_FALSE(client->Reply());               // and only one reply
}

// While the keying device has failed, what the engine keys goes to the
// simulated port: the text waits, and its reply with it, until it is back.
TEST_P(Replies, WaitWithTheirTextWhileTheKeyingDeviceHasFailed) {
  keyingFailed = true;
  for (const std::string& r : GetParam().Requests) Request(r);
  Step(5000);
  EXPECT_TRUE(KeyEdges().empty());
  EXPECT_FALSE(client->Reply());
  EXPECT_TRUE(server.Session()->Busy());
  EXPECT_EQ(server.Session()->DueInMs(clock.Now(), 2), RemoteSession::HeldPollMs);

  keyingFailed = false;
  const std::uint64_t back = clock.Now();
  std::optional<std::string> reply;
  for (int i = 0; i < 100000 && !(reply = client->Reply()); ++i) Step(1);
  EXPECT_EQ(reply, GetParam().Reply);
  const std::vector<Edge> edges = KeyEdges();
  ASSERT_FALSE(edges.empty());
  EXPECT_GT(edges.front().Tick, back);
  EXPECT_GE(clock.Now(), edges.back().Tick + Keyer.CharGapTicks);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Replies,
    ::testing::Values(ReplyCase{"Echo", {"test^"}, "test\r\n"},
                      ReplyCase{"EchoKeepsTheMarkers", {"t++e^"}, "t++e\r\n"},
                      ReplyCase{"AfterTheNextText", {Esc + "hcat", "purring"}, "hcat\r\n"},
                      ReplyCase{"WithoutText", {Esc + "h", "whispering"}, "h\r\n"},
                      ReplyCase{"EchoReplacesIt", {Esc + "hcat", "e^"}, "e\r\n"}),
    [](const auto& test) { return test.param.Name; });

TEST_F(RemoteKeying, TheReplyOfTextKeyedWhenTheDeviceFailedIsDropped) {
  OpenWithLog();
  Request(Esc + "hcat");
  Request("paris^");
  Step(200);
  ASSERT_FALSE(KeyEdges().empty());
  keyingFailed = true;  // mid-text: the rest goes to the simulated port
  Step(300);
  keyingFailed = false;
  RunToRest();
  EXPECT_EQ(Keyed(), "PARIS");
  EXPECT_FALSE(client->Reply());
  EXPECT_EQ(log.back().rfind("keyed \"paris^\" on the simulated port: the keying device had "
                             "failed; the reply \"paris\" to 127.0.0.1:",
                             0),
            0u)
      << log.back();

  Request("e^");  // the device keys again: so do the replies
  RunToRest();
  EXPECT_EQ(client->Reply(), "e\r\n");
  EXPECT_FALSE(client->Reply());
}

TEST_F(RemoteKeying, AReplyRequestServesOnlyTheNextText) {
  Request(Esc + "hdog");
  Request("barking");
  Request("purring");
  RunToRest();
  EXPECT_EQ(client->Reply(), "hdog\r\n");
  EXPECT_FALSE(client->Reply());
}

TEST_F(RemoteKeying, RepliesGoToTheAddressTheyWereAskedFrom) {
  Client other(server.Port());
  Request(Esc + "hx", client.get());
  Request("e", &other);
  Request("t^", &other);
  RunToRest();
  EXPECT_EQ(client->Reply(), "hx\r\n");
  EXPECT_EQ(other.Reply(), "t\r\n");
  EXPECT_FALSE(client->Reply());
  EXPECT_FALSE(other.Reply());
}

TEST_F(RemoteKeying, AbortCutsTheTextAndSendsBreakToAPendingReply) {
  Request(Esc + "4");
  EXPECT_FALSE(client->Reply());  // nothing pending: no break
  Request(Esc + "hx");
  Request("paris paris");
  Step(300);
  const std::size_t edgesBefore = KeyEdges().size();
  Request(Esc + "4");
  EXPECT_EQ(client->Reply(), "break\r\n");
  RunToRest();
  EXPECT_LE(KeyEdges().size(), edgesBefore + 1);  // at most the element under way ends
  EXPECT_FALSE(client->Reply());                  // and the "hx" never comes
}

TEST_F(RemoteKeying, WordModeIgnoresAbortUntilReset) {
  Request(Esc + "6");
  Request("e e");
  Step(10);
  Request(Esc + "4");
  RunToRest();
  EXPECT_EQ(Keyed(), "E E");

  Request(Esc + "0");
  ClearWrites();
  Request("paris");
  Step(100);
  const std::size_t edgesBefore = KeyEdges().size();
  Request(Esc + "4");
  RunToRest();
  EXPECT_LE(KeyEdges().size(), edgesBefore + 1);
}

TEST_F(RemoteKeying, SpeedStepsChangeTheSpeedWhereTheyStand) {
  SetWPM(29);
  const std::uint64_t dit29 = Keyer.DitTicks + 1u;
  SetWPM(25);
  const std::uint64_t dit25 = Keyer.DitTicks + 1u;
  Request("e++e--e");
  RunToRest();
  const std::vector<Edge> e = KeyEdges();
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[1].Tick - e[0].Tick, dit25);
  EXPECT_EQ(e[3].Tick - e[2].Tick, dit29);
  EXPECT_EQ(e[5].Tick - e[4].Tick, dit25);
  EXPECT_EQ(Keyer.Wpm, 25);
}

// The window shows what a client's text put into the send buffer, slot for
// slot, and follows the speed a client sets.
TEST_F(RemoteKeying, TheHostLearnsWhatWasQueuedWithItsStampsAndOfSpeedRequests) {
  for (const bool ptt : {false, true}) {
    SCOPED_TRACE(ptt ? "PTT control on" : "PTT control off");
    SetPTTEnabled(ptt);
    host.Texts.clear();
    const std::uint32_t before = LastQueuedMark().Tag;
    Request("cq+");
    Step(1);
    ASSERT_EQ(host.Texts.size(), 1u);
    const FakeHost::Text& t = host.Texts[0];
    EXPECT_EQ(t.FirstTag, before + 1);
    EXPECT_EQ(t.FirstTag + t.Keys.size() - 1, LastQueuedMark().Tag) << "every slot accounted for";
    EXPECT_EQ(t.Wrapped, ptt);
    EXPECT_EQ(t.Keys.substr(ptt ? 1 : 0, 2), "CQ");
    EXPECT_EQ(t.Keys.size(), (ptt ? 2u : 0u) + 4u) << "C, Q and two speed steps";
    RunToRest();
  }
  Request(Esc + "230");
  EXPECT_EQ(host.SpeedChanges, 1);
  Request(Esc + "0");
  EXPECT_EQ(host.SpeedChanges, 2) << "a reset sets the operator's speed again";
}

struct Settings {
  std::uint16_t Wpm = 25, Weight = 50, Pitch = 800;
  bool SideTone = true;
  std::uint16_t PttDelayTicks = 50, PttHoldTicks = 50;
  bool operator==(const Settings&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Settings& s) {
  return os << s.Wpm << " WPM, weight " << s.Weight << ", " << s.Pitch << " Hz, side tone "
            << s.SideTone << ", PTT " << s.PttDelayTicks << "/" << s.PttHoldTicks;
}
Settings EngineSettings() {
  return {Keyer.Wpm,        Keyer.WeightPercent, Keyer.PitchHz,
          Keyer.SideToneOn, Keyer.PttDelayTicks, Keyer.PttHoldTicks};
}

struct SettingCase {
  const char* Name;
  std::vector<std::string> Requests;
  Settings After;
};
void PrintTo(const SettingCase& c, std::ostream* os) {
  *os << c.Name;
}

class SettingRequests : public RemoteKeying, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(SettingRequests, ChangeTheEngine) {
  for (const std::string& r : GetParam().Requests) Request(r);
  EXPECT_EQ(EngineSettings(), GetParam().After);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingRequests,
    ::testing::Values(SettingCase{"Speed", {Esc + "230"}, {.Wpm = 30}},
                      SettingCase{"SpeedOutOfRange", {Esc + "261", Esc + "23"}, {}},
                      SettingCase{"Tone", {Esc + "3600"}, {.Pitch = 600}},
                      SettingCase{"Silence", {Esc + "30"}, {.SideTone = false}},
                      SettingCase{"ToneAfterSilence", {Esc + "30", Esc + "3700"}, {.Pitch = 700}},
                      SettingCase{"Weight", {Esc + "7-20"}, {.Weight = 38}},
                      SettingCase{"PttDelay", {Esc + "d20"}, {.PttDelayTicks = 20}},
                      SettingCase{"PttDelayClipped", {Esc + "d75"}, {.PttDelayTicks = 50}},
                      SettingCase{"PttDelayZeroIsOneTick", {Esc + "d0"}, {.PttDelayTicks = 1}}),
    [](const auto& test) { return test.param.Name; });

TEST_F(RemoteKeying, ResetReturnsToTheOperatorsSettingsAndTheServerKeepsWorking) {
  server.SetDefaults({.Wpm = 20,
                      .WeightPercent = 60,
                      .PitchHz = 700,
                      .SideTone = true,
                      .PttDelayMs = 10,
                      .PttHoldMs = 30});
  for (const char* r : {"235", "750", "30", "d40", "6"}) Request(Esc + r);
  Request(Esc + "0");
  EXPECT_EQ(EngineSettings(), (Settings{20, 60, 700, true, 10, 30}));
  EXPECT_FALSE(server.Session()->WordMode());
  Request("tlf");
  RunToRest();
  EXPECT_EQ(Keyed(), "TLF");
}

TEST_F(RemoteKeying, ResetEndsNetworkTextButNotTheOperatorsTyping) {
  Request("paris");
  Step(100);
  const std::size_t edgesBefore = KeyEdges().size();
  Request(Esc + "0");
  RunToRest();
  EXPECT_LE(KeyEdges().size(), edgesBefore + 1);

  ClearWrites();
  QueueText("EE");
  Step(5);
  Request(Esc + "0");
  RunToRest();
  EXPECT_EQ(Keyed(), "EE");
}

TEST_F(RemoteKeying, BadDatagramsHaveNoEffect) {
  const std::vector<std::string> bad = {std::string(257, 'e'),
                                        std::string("ab\0c", 4),
                                        "caf\xc3\xa9",
                                        "\r\n",
                                        Esc,
                                        Esc + "z",
                                        Esc + "2fast",
                                        Esc + "2 30x",
                                        Esc + "21000",
                                        Esc + "7-51",
                                        Esc + "3-1",
                                        Esc + "c99",
                                        Esc + "96789",
                                        Esc + "g50",
                                        Esc + "8",
                                        Esc + "8/etc/passwd",
                                        "a" + Esc + "4"};
  const Settings before = EngineSettings();
  const auto buffer = Keyer.SendBuffer;
  ClearWrites();
  for (const std::string& b : bad) Request(b);
  EXPECT_EQ(EngineSettings(), before);
  EXPECT_EQ(Keyer.SendBuffer, buffer);
  EXPECT_EQ(Keyer.WriteSlot, 1);
  EXPECT_TRUE(lpt1.Writes.empty());
  EXPECT_TRUE(gate.Writes.empty());
  EXPECT_TRUE(host.Devices.empty());
  EXPECT_FALSE(client->Reply());
  std::uint64_t drops = 0;
  for (std::size_t i = 0; i < RemoteDropCount; ++i) drops += Drops(static_cast<RemoteDrop>(i));
  EXPECT_EQ(drops, bad.size());
  EXPECT_EQ(Drops(RemoteDrop::Oversized), 1u);
  // The server goes on as before.
  Request("e");
  RunToRest();
  EXPECT_EQ(Keyed(), "E");
}

TEST_F(RemoteKeying, DeviceRequestsNameOnlyListedDevices) {
  server.SetDeviceNames({"parport0", "ttyUSB0"});
  for (const char* d : {"ttyUSB0", "/dev/parport0", "null", "/etc/passwd", "../ttyUSB0", "ttyS0",
                        "/dev/../dev/ttyUSB0", "ttyUSB0 "}) {
    Request(Esc + "8" + d);
  }
  EXPECT_EQ(host.Devices, (std::vector<std::string>{"ttyUSB0", "parport0", "null"}));
}

TEST_F(RemoteKeying, ExitIsLeftToTheHost) {
  Request(Esc + "5");
  EXPECT_EQ(host.Exits, 1);
  Request("e");
  RunToRest();
  EXPECT_EQ(Keyed(), "E");
}

TEST_F(RemoteKeying, PttByRequestHoldsThroughTextAndGoesOffBehindIt) {
  SetPTTEnabled(true);
  Request(Esc + "a1");
  EXPECT_EQ(PttEdges(), (std::vector<Edge>{{clock.Now(), 1}}));
  Request("ee");
  Step(10);
  Request(Esc + "a0");  // while the text is being keyed: PTT stays on until its end
  RunToRest();
  const std::vector<Edge> ptt = PttEdges();
  ASSERT_EQ(ptt.size(), 2u);
  EXPECT_EQ(ptt[1].Level, 0);
  EXPECT_GE(ptt[1].Tick, KeyEdges().back().Tick + Keyer.CharGapTicks);
  EXPECT_EQ(Keyed(), "EE");

  ClearWrites();
  Request(Esc + "a0");  // not switched on by a client: left alone
  EXPECT_TRUE(lpt1.Writes.empty());
  Request("e");  // PTT control wraps the text again
  RunToRest();
  EXPECT_EQ(PttEdges().size(), 2u);
  EXPECT_LT(PttEdges()[0].Tick, KeyEdges().front().Tick);
}

// Two PTT edges of the network's no further apart than this would chatter a relay.
void ExpectPttSpacedOut(const std::vector<Edge>& ptt) {
  for (std::size_t i = 1; i < ptt.size(); ++i) {
    EXPECT_GT(ptt[i].Tick - ptt[i - 1].Tick, RemoteSession::PttChangeMs) << "edge " << i;
  }
}

TEST_F(RemoteKeying, AFloodOfPttRequestsSwitchesPttAtMostOnceInTenMilliseconds) {
  // 2000 requests in 200 ms, on and off by turns.
  for (int i = 0; i < 2000; ++i) {
    client->Send(Esc + (i % 2 == 0 ? "a1" : "a0"));
    server.PollOnce(1000);
    if (i % 10 == 9) Step(1);
  }
  const std::vector<Edge> ptt = PttEdges();
  ExpectPttSpacedOut(ptt);
  EXPECT_LE(ptt.size(), 200 / RemoteSession::PttChangeMs + 1);
  EXPECT_GE(ptt.size(), 10u) << "held, not stopped";
  // The last request stands once its turn comes.
  Step(RemoteSession::PttChangeMs + 1);
  EXPECT_FALSE(PTTState());
  Request(Esc + "a1");
  Step(RemoteSession::PttChangeMs + 1);
  EXPECT_TRUE(PTTState());
  ExpectPttSpacedOut(PttEdges());
}

TEST_F(RemoteKeying, AHeldPttChangeTakesTheLastStateAndTextWaitsBehindIt) {
  Request(Esc + "a1");
  const std::uint64_t on = clock.Now();
  Step(1);
  Request(Esc + "a0");  // held: more than 10 ms after the last change, on + 11
  Request(Esc + "a1");  // in its place: PTT would stay on
  Request(Esc + "a0");  // in its place again: off at on + 11
  Step(12);
  Request(Esc + "a1");  // held until on + 22
  Request("e");         // keyed under the client's PTT once it is on again
  RunToRest();
  EXPECT_EQ(PttEdges(), (std::vector<Edge>{{on, 1}, {on + 11, 0}, {on + 22, 1}}));
  ASSERT_FALSE(KeyEdges().empty());
  EXPECT_GT(KeyEdges().front().Tick, on + 22);
  EXPECT_EQ(Keyed(), "E");
}

TEST_F(RemoteKeying, TextAndAbortsByTurnsSwitchPttOnAtMostOnceInTenMilliseconds) {
  SetPTTEnabled(true);
  SetPTTTimes(1, 1);
  for (int i = 0; i < 300; ++i) {
    Request("e");
    Step(2);
    Request(Esc + "4");  // PTT off at once
    Step(1);
  }
  const std::vector<Edge> ptt = PttEdges();
  ASSERT_GE(ptt.size(), 2u);
  for (std::size_t i = 1; i < ptt.size(); ++i) {
    if (ptt[i].Level == 1) {
      EXPECT_GT(ptt[i].Tick - ptt[i - 1].Tick, RemoteSession::PttChangeMs) << "edge " << i;
    }
  }
  EXPECT_LE(ptt.size(), 2 * (900 / RemoteSession::PttChangeMs) + 1);
  RunToRest();
  EXPECT_FALSE(PTTState());
}

TEST_F(RemoteKeying, TuneFollowsTheTextWithPttAroundTheKeyDown) {
  SetPTTEnabled(true);
  Request("e");
  Request(Esc + "c2");
  RunToRest();
  const std::vector<Edge> key = KeyEdges();
  const std::vector<Edge> ptt = PttEdges();
  ASSERT_EQ(key.size(), 4u);  // the E, then the tune
  ASSERT_EQ(ptt.size(), 4u);
  EXPECT_GE(ptt[2].Tick, ptt[1].Tick);          // after the E's PTT off
  EXPECT_EQ(key[2].Tick - ptt[2].Tick, 50u);    // the PTT delay
  EXPECT_EQ(key[3].Tick - key[2].Tick, 2000u);  // two seconds of key down
  EXPECT_EQ(ptt[3], (Edge{key[3].Tick, 0}));    // PTT off with the key up
  EXPECT_EQ(ToneEdges().size(), 4u);
  EXPECT_FALSE(IsPaused());

  ClearWrites();
  Request(Esc + "c5");
  Step(500);
  Request(Esc + "4");  // an abort ends the tune at once
  EXPECT_EQ(KeyEdges().size(), 2u);
  EXPECT_EQ(PttEdges().back().Level, 0);
  EXPECT_FALSE(IsPaused());
}

// The server's thread sleeps without a timeout at rest and while the engine
// keys text nobody waits on, polls while a reply waits for its text, and
// sleeps out a tune's timed phase in one wait.
TEST_F(RemoteKeying, ServiceIsDueOnlyWhileSomethingWaits) {
  const auto due = [&] { return server.Session()->DueInMs(clock.Now(), 2); };
  EXPECT_EQ(due(), -1);
  Request("e");
  EXPECT_EQ(due(), -1) << "the text is the engine's";
  Request("t^");
  EXPECT_EQ(due(), 2) << "the echo waits for the T";
  RunToRest();
  EXPECT_EQ(client->Reply(), "t\r\n");
  EXPECT_EQ(due(), -1);
  SetPTTEnabled(true);
  Request(Esc + "c5");
  EXPECT_EQ(due(), 50) << "the PTT delay before the key goes down";
  Step(50);
  EXPECT_EQ(due(), 5000);
  Step(1200);
  EXPECT_EQ(due(), 3800);
  Step(3800);
  EXPECT_EQ(due(), -1);
}

TEST_F(RemoteKeying, TextBeyondOneRunIsHeldBackNotLost) {
  SetWPM(60);
  const std::string hundred(100, 'e');
  for (int i = 0; i < 12; ++i) Request(hundred);  // 1200 characters, a run holds 256
  RunToRest();
  EXPECT_EQ(Keyed(), std::string(1200, 'E'));
  EXPECT_EQ(Drops(RemoteDrop::QueueFull), 0u);
}

TEST_F(RemoteKeying, ALongestPieceWithItsPttWrapFitsAnEmptyRun) {
  // The slot behind a run's last character takes its end marker: a run that
  // filled all 256 slots would put it over its own first character. A
  // datagram of 256 bytes goes as two pieces.
  SetWPM(60);
  SetPTTEnabled(true);
  for (const std::size_t n : {RemoteSession::MaxPieceBytes, RemoteSession::MaxPieceBytes + 3}) {
    Request(std::string(n, 'e'));
    RunToRest();
    std::string keyed = Keyed();
    std::erase(keyed, ' ');  // the pause between two runs
    EXPECT_EQ(keyed, std::string(n, 'E'));
    ClearWrites();
  }
}

TEST_F(RemoteKeying, AFloodIsBoundedAndWhatIsTakenIsSent) {
  SetWPM(60);
  const std::string hundred(100, 'e');
  constexpr int Sent = 200;
  for (int i = 0; i < Sent; ++i) Request(hundred);
  const std::uint64_t dropped = Drops(RemoteDrop::QueueFull);
  const std::uint64_t taken = Sent - dropped;
  EXPECT_GT(dropped, 0u);
  EXPECT_LE(100 * taken, SlotCount + RemoteSession::MaxQueuedBytes);
  RunToRest();
  EXPECT_EQ(Keyed(), std::string(100 * taken, 'E'));
}

TEST_F(RemoteKeying, OpenNamesTheAddressAndTheReason) {
  RemoteServer second;
  const RemoteResult name = second.Open("localhost", 0);
  EXPECT_NE(name.Error.find("not a numeric"), std::string::npos) << name.Error;
  const RemoteResult busy = second.Open("127.0.0.1", server.Port());
  EXPECT_NE(busy.Error.find("127.0.0.1"), std::string::npos) << busy.Error;
  EXPECT_NE(busy.Error.find("Address already in use"), std::string::npos) << busy.Error;
  EXPECT_FALSE(second.IsOpen());
}

TEST_F(RemoteKeying, TheLogHasEachRequestAndEachTextOnceKeyed) {
  OpenWithLog();
  Request(Esc + "230");
  Request(Esc + "299");
  Request("cq^");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[0].find("from 127.0.0.1:"), std::string::npos) << log[0];
  EXPECT_NE(log[0].find(": ESC 2 30"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("ESC 2 99 (dropped: out of range)"), std::string::npos) << log[1];
  EXPECT_NE(log[2].find(": \"cq^\""), std::string::npos) << log[2];
  std::size_t before = 0;
  for (int i = 0; i < 100000 && log.size() == 3; ++i, before = KeyEdges().size()) Step(1);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[3].rfind("keyed \"cq^\"; replied \"cq\" to 127.0.0.1:", 0), 0u) << log[3];
  EXPECT_EQ(Keyed(), "CQ");
  EXPECT_EQ(KeyEdges().size(), before) << "logged once the text was keyed";

  Request("e");  // no reply asked for: logged all the same
  RunToRest();
  EXPECT_EQ(log.back(), "keyed \"e\"");
}

// The server's own thread against a flood while the engine ticks on this one:
// for the thread sanitizer, and for Stop ending a busy thread.
TEST_F(RemoteKeying, ServerThreadTakesAFloodWhileTheEngineTicks) {
  std::atomic<std::uint64_t> now{0};
  RemoteServer threaded(&host, [&now] { return now.load(); });
  ASSERT_TRUE(threaded.Start("127.0.0.1", 0).Ok());
  ASSERT_TRUE(threaded.Running());
  Client flood(threaded.Port());
  const std::vector<std::string> mix = {
      "cq test", Esc + "230",           "\x01\x02", Esc + "hx", "e^",
      Esc + "4", std::string(300, 'x'), Esc + "c1", Esc + "0"};
  for (int i = 0; i < 3000; ++i) {
    flood.Send(mix[i % mix.size()]);
    {
      // The recording devices read the manual clock under the engine lock.
      EngineLock lock;
      clock.Step(3);
    }
    now += 3;
  }
  threaded.Stop();
  EXPECT_FALSE(threaded.Running());
  EXPECT_FALSE(threaded.IsOpen());
  EXPECT_FALSE(IsPaused());  // a tune cut short by Stop resumes the sequencer
}

}  // namespace
