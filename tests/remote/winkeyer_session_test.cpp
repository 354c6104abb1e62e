#include "remote/winkeyer_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"
#include "keyer/paddle.h"
#include "keyer/port_output.h"
#include "keyer/send_buffer.h"
#include "keyer/text_queue.h"
#include "remote/key_decoder.h"
#include "support/engine_fixture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Of(std::string_view s) {
  return Bytes(s.begin(), s.end());
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const Bytes HostOpen = {0x00, 0x02};
const Bytes Wk2Mode = {0x00, 0x0B};
const Bytes Pause = {0x06, 0x01};
const Bytes Unpause = {0x06, 0x00};
const Bytes NoPtt = {0x09, 0x04};  // pin configuration: key output 1, no PTT

struct Reply {
  std::uint64_t Tick;
  std::uint8_t Byte;
};

// The engine at rest on the manual clock (25 WPM: a dit keys 49 ticks) with a
// session on Tavok's engine, serviced after every tick as the port's thread
// does while characters are keyed.
class WinKeyerTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartAtRest();
    engine = std::make_unique<TavokEngine>();
    session = std::make_unique<WinKeyerSession>(*engine, WinKeyerAlphabetOf(CodeTable));
  }
  void TearDown() override {
    session.reset();
    engine.reset();
    SetPaddlePort(0);
    EngineTest::TearDown();
  }

  void Send(const Bytes& bytes) {
    std::string out;
    session->Receive(bytes, clock.Now(), out);
    Keep(out);
  }
  void Step(std::uint64_t ticks = 1) {
    for (std::uint64_t i = 0; i < ticks; ++i) {
      clock.Step(1);
      if (paddle && clock.Now() % 2 == 0) PaddlePoll();
      std::string out;
      session->Service(clock.Now(), out);
      Keep(out);
    }
  }
  bool Idle() const {
    return Keyer.ReadPos == 1 && BufferAt(1) == ElemEndText && Keyer.TickCountdown == 0 &&
           (session->Status() & (WinKeyerBusy | WinKeyerWait)) == 0 && !Keyer.PttOn;
  }
  void RunToIdle(std::uint64_t limit = 1'000'000) {
    for (std::uint64_t i = 0; i < limit && !Idle(); ++i) Step();
    ASSERT_TRUE(Idle());
  }
  void Keep(const std::string& out) {
    for (char c : out) replies.push_back({clock.Now(), static_cast<std::uint8_t>(c)});
  }
  // The reply bytes of one kind: status bytes, pot bytes, or the rest
  // (version, answers, echo).
  Bytes Statuses() const {
    return Filter([](std::uint8_t b) { return (b & 0xC0) == 0xC0; });
  }
  std::string Echoed() const {
    const Bytes b = Filter([](std::uint8_t x) { return x < 0x80; });
    return std::string(b.begin(), b.end());
  }
  Bytes Filter(const std::function<bool(std::uint8_t)>& keep) const {
    Bytes b;
    for (const Reply& r : replies) {
      if (keep(r.Byte)) b.push_back(r.Byte);
    }
    return b;
  }
  Bytes All() const {
    return Filter([](std::uint8_t) { return true; });
  }
  std::string Keyed() const { return DecodeKeying(KeyEdges(), Keyer.DitTicks + 1u); }
  // Each keyed character's pattern, as the key line shows it.
  std::vector<std::string> Patterns() const {
    std::vector<std::string> patterns(1);
    const std::vector<Edge> e = KeyEdges();
    const std::uint64_t dit = Keyer.DitTicks + 1u;
    for (std::size_t i = 0; i + 1 < e.size(); i += 2) {
      patterns.back().push_back(e[i + 1].Tick - e[i].Tick < 2 * dit ? '.' : '-');
      if (i + 2 < e.size() && e[i + 2].Tick - e[i + 1].Tick >= 2 * dit) patterns.emplace_back();
    }
    return patterns;
  }
  std::vector<std::uint64_t> MarkLengths() const {
    std::vector<std::uint64_t> m;
    const std::vector<Edge> e = KeyEdges();
    for (std::size_t i = 0; i + 1 < e.size(); i += 2) m.push_back(e[i + 1].Tick - e[i].Tick);
    return m;
  }
  void Open(const Bytes& more = NoPtt) {
    Send(HostOpen + more);
    replies.clear();
  }

  std::unique_ptr<TavokEngine> engine;
  std::unique_ptr<WinKeyerSession> session;
  std::vector<Reply> replies;
  bool paddle = false;
};

// What a client gets back for what it sends, the keyer at rest.
struct ReplyCase {
  const char* Name;
  Bytes In;
  Bytes Out;
};
void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.Name;
}

class WinKeyerReplies : public WinKeyerTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(WinKeyerReplies, AsAWinKeyerGivesThem) {
  Send(GetParam().In);
  EXPECT_EQ(All(), GetParam().Out);
}

const Bytes Values = {0x54, 30, 0x04, 55, 2, 3, 10, 25, 0, 0, 0, 50, 50, 0x04, 0};

INSTANTIATE_TEST_SUITE_P(
    Commands, WinKeyerReplies,
    ::testing::Values(
        ReplyCase{"HostOpenAnswersTheWk3Version", HostOpen, {31}},
        ReplyCase{"InWk2ModeTheWk2Version", Wk2Mode + HostOpen, {23}},
        ReplyCase{"Wk3ModeAgain", Wk2Mode + Bytes{0x00, 0x14} + HostOpen, {31}},
        ReplyCase{"EchoTestWithTheHostClosed", {0x00, 0x04, 'U'}, {'U'}},
        ReplyCase{"HistoricalQueriesAnswerZero", {0x00, 0x05, 0x00, 0x06}, {0, 0}},
        ReplyCase{"MajorVersion", {0x00, 0x09}, {31}},
        ReplyCase{"StatusOnRequest", HostOpen + Bytes{0x15}, {31, 0xC0}},
        ReplyCase{"PotStandsAtTheSetSpeed",
                  HostOpen + Bytes{0x05, 10, 20, 0xFF, 0x02, 25, 0x07},
                  {31, 0x80 | 15}},
        ReplyCase{"PotKeepsTheSpeedWhenHandedIt", HostOpen + Bytes{0x02, 0, 0x07}, {31, 0x80 | 20}},
        ReplyCase{"PotWithinItsRange",
                  HostOpen + Bytes{0x05, 10, 5, 0xFF, 0x02, 30, 0x07, 0x02, 8, 0x07},
                  {31, 0x80 | 5, 0x80}},
        ReplyCase{"GetValuesGivesBackLoadDefaults",
                  HostOpen + Bytes{0x0F} + Values + Bytes{0x00, 0x07}, Bytes{31} + Values},
        ReplyCase{"HostClosedTakesAdminCommandsOnly", Bytes{0x07, 0x15, 0x02, 30} + Of("EE"), {}}),
    [](const auto& test) { return test.param.Name; });

TEST_F(WinKeyerTest, DumpEepromGivesAnImageWithTheSettings) {
  Send(HostOpen + Bytes{0x0F} + Values + Bytes{0x00, 0x0C});
  const Bytes all = All();
  ASSERT_EQ(all.size(), 1u + 256u);
  EXPECT_EQ(all[1], 0xA5);
  EXPECT_EQ(Bytes(all.begin() + 2, all.begin() + 17), Values);
}

// The engine's settings after a command from the operator's 25 WPM, weight
// 50, 800 Hz side tone.
struct SettingCase {
  const char* Name;
  Bytes In;
  std::function<void(WinKeyerEngineSettings&)> Expect;
};
void PrintTo(const SettingCase& c, std::ostream* os) {
  *os << c.Name;
}

class WinKeyerSetting : public WinKeyerTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(WinKeyerSetting, ReachesTheEngineAndGoesBackAtHostClose) {
  const WinKeyerEngineSettings before = engine->Settings();
  WinKeyerEngineSettings expected = before;
  GetParam().Expect(expected);
  Send(HostOpen + GetParam().In);
  EXPECT_EQ(engine->Settings(), expected);
  Send({0x00, 0x03});
  EXPECT_EQ(engine->Settings(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, WinKeyerSetting,
    ::testing::Values(
        SettingCase{"Speed", {0x02, 30}, [](auto& s) { s.Wpm = 30; }},
        SettingCase{"SpeedAboveTheEnginesRange", {0x02, 99}, [](auto& s) { s.Wpm = 60; }},
        SettingCase{"Weight", {0x03, 60}, [](auto& s) { s.WeightPercent = 60; }},
        SettingCase{"Sidetone", {0x01, 0x84}, [](auto& s) { s.PitchHz = 1000; }},
        SettingCase{"SidetoneOffByPinConfig",
                    {0x09, 0x05, 0x09, 0x07, 0x09, 0x05},
                    [](auto& s) { s.SideTone = false; }},
        SettingCase{"PaddleSwap", {0x0E, 0x08}, [](auto& s) { s.PaddleReverse = true; }},
        SettingCase{"LoadDefaults", Bytes{0x0F} + Values,
                    [](auto& s) {
                      s.Wpm = 30;
                      s.Paddle = PaddleMode::IambicA;  // mode 0x54
                      s.WeightPercent = 55;
                      s.PitchHz = 1000;
                      s.SideTone = false;
                    }}),
    [](const auto& test) { return test.param.Name; });

TEST_F(WinKeyerTest, TheKeyerOptionsReachTheEngineAndGoBack) {
  const WinKeyerEngineSettings before = engine->Settings();
  Send(HostOpen + Bytes{0x0E, 0x24, 0x17, 40, 0x0D, 18, 0x11, 8, 0x10, 5});
  const WinKeyerEngineSettings s = engine->Settings();
  EXPECT_EQ(s.Paddle, PaddleMode::Ultimatic);  // mode register bits 5 and 4: 10
  EXPECT_EQ(s.DitDahRatio, 40);
  EXPECT_EQ(s.FarnsworthWpm, 18);
  EXPECT_EQ(s.KeyCompensationMs, 8);
  EXPECT_EQ(engine->KeyerOptions().FirstExtensionMs, 5);  // kept; the engine has none
  Send({0x0E, 0x14});
  EXPECT_EQ(engine->Settings().Paddle, PaddleMode::IambicA);
  Send({0x00, 0x03});
  EXPECT_EQ(engine->Settings(), before);
}

TEST_F(WinKeyerTest, TextIsKeyedAndEchoedAsEachCharacterStarts) {
  Open();
  Send(Of("cq de tavok"));
  RunToIdle();
  EXPECT_EQ(Keyed(), "CQ DE TAVOK");
  EXPECT_EQ(Echoed(), "CQ DE TAVOK");
  EXPECT_EQ(Statuses(), (Bytes{0xC4, 0xC0}));  // busy while sending, then idle
  // Each letter's echo comes on the tick before its first key down: the
  // client sends on while the letter before is still being keyed.
  const std::vector<Edge> key = KeyEdges();
  for (const Reply& r : replies) {
    if (r.Byte == ' ' || r.Byte >= 0x80) continue;
    EXPECT_TRUE(std::any_of(key.begin(), key.end(),
                            [&](const Edge& e) { return e.Level == 1 && e.Tick == r.Tick + 1; }))
        << r.Byte << " echoed on tick " << r.Tick;
  }
}

TEST_F(WinKeyerTest, AClientSendingOneCharacterPerEchoKeepsTheRunGoing) {
  // fldigi sends the next character only once the last one is echoed.
  Open();
  const std::string text = "PARIS PARIS";
  std::size_t sent = 0, echoed = 0;
  Send(Of(text.substr(sent++, 1)));
  for (int i = 0; i < 200000 && !(sent == text.size() && Idle()); ++i) {
    Step();
    const std::size_t now = Echoed().size();
    if (now > echoed && sent < text.size()) Send(Of(text.substr(sent++, 1)));
    echoed = now;
  }
  EXPECT_EQ(Keyed(), text);
  // As even as type-ahead: the same text queued at once keys the same marks.
  const std::vector<std::uint64_t> marks = MarkLengths();
  QueueText(text);
  const std::size_t before = KeyEdges().size();
  for (int i = 0; i < 200000 && !(Keyer.ReadPos == 1 && BufferAt(1) == ElemEndText); ++i) Step();
  const std::vector<Edge> all = KeyEdges();
  const std::vector<Edge> typed(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  ASSERT_EQ(typed.size(), 2 * marks.size());
  EXPECT_EQ(all[before - 1].Tick - all[0].Tick, typed.back().Tick - typed.front().Tick);
}

TEST_F(WinKeyerTest, PunctuationProsignsAndMergeKeyTheirPatterns) {
  Open();
  Send(Of("<.") + Bytes{0x1B, 'A', 'S', 0x1B, 's', 'k'} + Of("|(#^@"));
  RunToIdle();
  EXPECT_EQ(Patterns(),
            (std::vector<std::string>{".-.-.", ".-.-.-", ".-...", "...-.-", "-.--.", ".--.-."}));
  EXPECT_EQ(Echoed(), "<.ASSK|(#^@");  // every byte echoed, keyed or not
  EXPECT_TRUE(PttEdges().empty());     // '(' is KN here, never Tavok's PTT
  EXPECT_EQ(Keyer.LoopCount, 0);       // and '@' no CQ loop
}

TEST_F(WinKeyerTest, XoffWhileMoreThanTwoThirdsOfTheBufferAreHeld) {
  Open(NoPtt + Pause);
  Send(Bytes(WinKeyerSession::XoffBytes, 'E'));
  EXPECT_EQ(Statuses(), Bytes{0xC4});
  Send(Of("E"));
  EXPECT_EQ(Statuses(), (Bytes{0xC4, 0xC5}));
  Send(Bytes(100, 'E'));  // a full buffer takes no more
  EXPECT_EQ(session->BufferedBytes(), WinKeyerSession::BufferBytes);
  EXPECT_EQ(session->Overflows(), 171u + 100u - WinKeyerSession::BufferBytes);
  Send(Unpause);
  while (session->BufferedBytes() > WinKeyerSession::XoffBytes) Step();
  EXPECT_EQ(Statuses(), (Bytes{0xC4, 0xC5, 0xC4}));
}

TEST_F(WinKeyerTest, ClearBufferStopsAtOnce) {
  Open(Bytes{0x09, 0x05});  // with PTT
  Send(Of("TEST TEST"));
  while (KeyEdges().size() < 3) Step();  // the T keyed, the E's dit under way
  const std::uint64_t cleared = clock.Now();
  Send({0x0A});
  Step(2);
  const std::vector<Edge> key = KeyEdges();
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(key.back().Level, 0);
  EXPECT_LE(key.back().Tick, cleared + 1);
  EXPECT_EQ(PttEdges().back().Level, 0);
  EXPECT_EQ(session->Status(), WinKeyerStatusTag);
  const std::size_t edges = key.size();
  Step(2000);
  EXPECT_EQ(KeyEdges().size(), edges);  // nothing of the text comes back
}

TEST_F(WinKeyerTest, ClearBufferLeavesTheOperatorsTyping) {
  Open();
  QueueText("TEST");
  Send({0x0A});
  for (int i = 0; i < 100000 && !(Keyer.ReadPos == 1 && BufferAt(1) == ElemEndText); ++i) Step();
  EXPECT_EQ(Keyed(), "TEST");
}

TEST_F(WinKeyerTest, BufferedSpeedChangeAndItsCancel) {
  Open();
  Send(Of("E") + Bytes{0x1C, 10} + Of("E") + Bytes{0x1E} + Of("E"));
  RunToIdle();
  // A dit keys DitTicks plus its first tick: 49 at 25 WPM, 121 at 10 WPM.
  EXPECT_EQ(MarkLengths(), (std::vector<std::uint64_t>{49, 121, 49}));
  EXPECT_EQ(Keyer.Wpm, 25);
}

TEST_F(WinKeyerTest, PttLeadAndTailInTicks) {
  Open(Bytes{0x09, 0x05, 0x04, 5, 10});  // PTT on, 50 ms lead, 100 ms tail
  const std::uint64_t start = clock.Now();
  Send(Of("E"));
  RunToIdle();
  const std::vector<Edge> ptt = PttEdges();
  const std::vector<Edge> key = KeyEdges();
  ASSERT_EQ(ptt.size(), 2u);
  ASSERT_EQ(key.size(), 2u);
  EXPECT_EQ(ptt[0], (Edge{start, 1}));
  EXPECT_EQ(key[0].Tick, start + 50 + 1);  // the lead, then the sequencer's next tick
  // The tail runs from the end of the character, its gap included.
  EXPECT_EQ(ptt[1].Tick, key[1].Tick + Keyer.CharGapTicks + 1 + 100);
}

TEST_F(WinKeyerTest, TextWithinTheTailNeedsNoSecondLead) {
  Open(Bytes{0x09, 0x05, 0x04, 5, 10});
  Send(Of("E"));
  while (KeyEdges().size() < 2) Step();
  Step(Keyer.CharGapTicks + 50);  // into the tail
  const std::uint64_t again = clock.Now();
  Send(Of("E"));
  RunToIdle();
  EXPECT_EQ(PttEdges().size(), 2u);          // on once, off once
  EXPECT_EQ(KeyEdges()[2].Tick, again + 1);  // keyed at once
}

TEST_F(WinKeyerTest, WithoutPttInThePinConfigurationPttStaysOff) {
  Open(NoPtt + Bytes{0x04, 5, 10});
  Send(Of("TEST"));
  RunToIdle();
  EXPECT_EQ(Keyed(), "TEST");
  EXPECT_TRUE(PttEdges().empty());
}

TEST_F(WinKeyerTest, BufferedPttWaitAndKeyDown) {
  Open();
  // PTT on, E, wait a second, key down a second, E, PTT off.
  Send(Bytes{0x18, 1} + Of("E") + Bytes{0x1A, 1, 0x19, 1} + Of("E") + Bytes{0x18, 0});
  bool waitSeen = false;
  for (int i = 0; i < 100000 && !Idle(); ++i) {
    Step();
    waitSeen = waitSeen || (session->Status() & WinKeyerWait);
  }
  EXPECT_TRUE(waitSeen);
  const std::vector<std::uint64_t> marks = MarkLengths();
  ASSERT_EQ(marks.size(), 3u);
  EXPECT_EQ(marks[0], 49u);
  EXPECT_NEAR(static_cast<double>(marks[1]), 1000.0, 2.0);
  const std::vector<Edge> key = KeyEdges();
  // The wait: from the first E's end (its character gap) to the key down.
  EXPECT_NEAR(static_cast<double>(key[2].Tick - key[1].Tick),
              static_cast<double>(Keyer.CharGapTicks + 1 + 1000), 2.0);
  const std::vector<Edge> ptt = PttEdges();
  ASSERT_EQ(ptt.size(), 2u);  // held through the wait, no tail
  EXPECT_LT(ptt[0].Tick, key[0].Tick);
  EXPECT_EQ(ptt[1].Tick, key.back().Tick + Keyer.CharGapTicks + 1);
}

TEST_F(WinKeyerTest, KeyImmediateHoldsTheKeyUntilReleasedOrTheWatchdog) {
  Open();
  Send({0x0B, 1});
  Step(500);
  EXPECT_EQ(KeyEdges(), (std::vector<Edge>{{clock.Now() - 500, 1}}));
  EXPECT_EQ(session->Status() & WinKeyerKeyDown, WinKeyerKeyDown);  // WK1 status mode
  Send({0x0B, 0});
  EXPECT_EQ(KeyEdges().back().Level, 0);
  Send({0x0B, 1});
  Step(WinKeyerSession::TuneLimitMs + 10);
  EXPECT_EQ(KeyEdges().back(), (Edge{KeyEdges()[2].Tick + WinKeyerSession::TuneLimitMs, 0}));
}

TEST_F(WinKeyerTest, Wk2ModeChosenBeforeOpenKeepsBit3ForThePushbuttons) {
  Send(Wk2Mode);
  Open();
  Send({0x0B, 1});
  Step(10);
  EXPECT_EQ(KeyEdges().size(), 1u);
  EXPECT_EQ(session->Status() & WinKeyerKeyDown, 0);  // else read as a pushbutton byte
  Send({0x0B, 0});
}

TEST_F(WinKeyerTest, PointerCommandsEditWhatIsNotYetSent) {
  Open(NoPtt + Pause);
  Send(Of("ABCDE"));
  Send(Bytes{0x16, 0x01, 2} + Of("X"));  // overwrite the C
  Send(Bytes{0x16, 0x02, 0} + Of("F"));  // back to appending at the end
  Send({0x08});                          // and take the F back
  Send(Bytes{0x16, 0x03, 2});            // two nulls: places that key nothing
  Send(Bytes{0x16, 0x01, 6} + Of("T"));  // overwrite the second null
  Send(Unpause);
  RunToIdle();
  EXPECT_EQ(Keyed(), "ABXDET");
}

TEST_F(WinKeyerTest, HostCloseAndAClientGoingAwayLetGo) {
  for (const bool gone : {false, true}) {
    Open(Bytes{0x09, 0x05, 0x02, 35});
    Send(Of("TEST TEST") + Bytes{0x18, 1});
    Step(100);
    Send({0x0B, 1});
    Step(10);
    if (gone) {
      session->ClientGone();
    } else {
      Send({0x00, 0x03});
    }
    Step(2);
    EXPECT_EQ(KeyEdges().back().Level, 0);
    EXPECT_FALSE(Keyer.PttOn);
    EXPECT_EQ(Keyer.Wpm, 25);
    EXPECT_FALSE(session->HostOpen());
    ClearWrites();
  }
  // The next client finds a keyer fresh from power up.
  replies.clear();
  Send(HostOpen + Bytes{0x00, 0x07});
  EXPECT_EQ(All()[2], 0);  // speed: the pot's
}

TEST_F(WinKeyerTest, RttyModeKeysNoText) {
  Open();
  Send(Bytes{0x00, 0x13, 0x80, 0x00} + Of("RYRY"));
  Step(1000);
  EXPECT_TRUE(KeyEdges().empty());
}

// Commands that arrive cut short, with values out of range, or unknown: no
// reply, no keying, no setting changed.
class WinKeyerChangesNothing : public WinKeyerTest, public ::testing::WithParamInterface<Bytes> {};

TEST_P(WinKeyerChangesNothing, InTheEngineOrTheReplies) {
  Open();
  const WinKeyerEngineSettings before = engine->Settings();
  const WinKeyerSession::Settings keyer = session->KeyerSettings();
  Send(GetParam());
  Step(2000);
  EXPECT_TRUE(replies.empty());
  EXPECT_TRUE(KeyEdges().empty());
  EXPECT_TRUE(PttEdges().empty());
  EXPECT_EQ(engine->Settings(), before);
  EXPECT_EQ(session->KeyerSettings(), keyer);
  EXPECT_EQ(session->Status(), WinKeyerStatusTag);
}

INSTANTIATE_TEST_SUITE_P(Malformed, WinKeyerChangesNothing,
                         ::testing::Values(Bytes{0x00}, Bytes{0x00, 0x04}, Bytes{0x02},
                                           Bytes{0x04, 5}, Bytes{0x0F, 0x44, 0x00, 0x05},
                                           Bytes{0x16, 0x01}, Bytes{0x1B, 'A'}, Bytes{0x02, 3},
                                           Bytes{0x02, 100}, Bytes{0x03, 95}, Bytes{0x03, 5},
                                           Bytes{0x01, 0x0F}, Bytes{0x01, 0x80}, Bytes{0x17, 20},
                                           Bytes{0x17, 70}, Bytes{0x00, 0x7F}, Bytes{0x16, 0x09},
                                           Bytes{0x80, 0xC0, 0xFF}, Bytes{0x14, 1},
                                           Bytes{0x0C, 10}));

// The paddle on LPT1's status register; the paddle polls every second tick.
class WinKeyerPaddle : public WinKeyerTest {
 protected:
  static constexpr std::uint16_t Status1 = Lpt1 + 1;
  void SetUp() override {
    WinKeyerTest::SetUp();
    SetPaddlePort(Status1);
    Contacts(PaddleOpen);
    paddle = true;
  }
  void Contacts(std::uint8_t c) { lpt1.Set(Status1, c); }
  // Holds a contact for some polls: at rest a touch of three polls writes
  // one element.
  void Touch(std::uint8_t contact, std::uint64_t ticks = 6) {
    Contacts(contact);
    Step(ticks);
    Contacts(PaddleOpen);
  }
};

TEST_F(WinKeyerPaddle, EchoesTheCharacterAtTheLetterSpaceAndASpaceAtTheWordSpace) {
  Open(NoPtt + Bytes{0x0E, 0x44});  // serial and paddle echo
  Touch(PaddleDahClosed);
  Step(80);  // the dit contact during the dah: remembered, keyed after it
  Touch(PaddleDitClosed);
  Step(2000);
  EXPECT_EQ(Echoed(), "N ");
  EXPECT_EQ(Keyed(), "N");
  // The letter at about three units of silence, the space at about seven.
  const std::uint64_t lastUp = KeyEdges().back().Tick;
  ASSERT_EQ(replies.size(), 4u);  // BREAKIN raised, 'N', BREAKIN dropped, ' '
  EXPECT_EQ(replies[0].Byte, 0xC2);
  EXPECT_NEAR(static_cast<double>(replies[1].Tick), static_cast<double>(lastUp + 3 * 48), 10.0);
  EXPECT_EQ(replies[2].Byte, 0xC0);
  EXPECT_NEAR(static_cast<double>(replies[3].Tick), static_cast<double>(lastUp + 7 * 48), 10.0);
}

TEST_F(WinKeyerPaddle, ThePaddleBreaksInOnTheClientsText) {
  Open(NoPtt + Bytes{0x0E, 0x44});
  Send(Of("TEST TEST TEST"));
  while (Echoed() != "TE") Step();
  Step(20);  // into the E: the paddle takes over from text a character on
  // Held through the two element gaps of the take-over, then one dit.
  Touch(PaddleDitClosed, 120);
  Step(3000);
  EXPECT_EQ(session->BufferedBytes(), 0u);
  // The text's T and E (cut short), then the paddle's E and its word space.
  EXPECT_EQ(Echoed(), "TEE ");
  EXPECT_EQ(Keyed(), "TEE");
  // Busy with the text, break-in instead, then idle once the paddle's letter is done.
  EXPECT_EQ(Statuses(), (Bytes{0xC4, 0xC2, 0xC0}));
}

TEST_F(WinKeyerPaddle, NoPaddleEchoUnlessTheModeAsksForIt) {
  Open();
  Touch(PaddleDitClosed);
  Step(2000);
  EXPECT_EQ(Echoed(), "");
  EXPECT_EQ(Keyed(), "E");
}

}  // namespace
