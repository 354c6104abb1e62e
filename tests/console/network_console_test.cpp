// Network keying seen in the window: a client's text is shown in the console
// as it is queued and coloured as it is sent; the speed box follows the
// speed a client sets. A real client on 127.0.0.1; the engine on the
// fixture's manual clock.
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "console/color_memo.h"
#include "console_inks.h"
#include "keyer/front_end_ops.h"
#include "keyer/send_buffer.h"
#include "remote/udp_send.h"
#include "settings/settings_file.h"
#include "window_fixture.h"

namespace {

class NetworkConsole : public WindowTest {
 protected:
  TMainForm& Shown() {
    port_ = FreeUdpPort();
    WriteSettings({"[Network]", "Enabled=True", "Port=" + std::to_string(port_)});
    TMainForm& f = Start().MainForm;
    f.show();
    f.Timer1->stop();  // the test runs the timer's handler itself
    clock.Step(11);
    return f;
  }
  void Send(const std::string& datagram) { SendTo(static_cast<std::uint16_t>(port_), {datagram}); }
  // Runs the engine until the send buffer is at rest, then the refresh timer.
  void SendAll(TMainForm& f) {
    for (int i = 0; i < 100000 && (PendingChars() > 0 || !KeyerAtRest()); ++i) clock.Step();
    f.Timer1Timer();
  }

 private:
  int port_ = 0;
};

TEST_F(NetworkConsole, AClientsTextIsShownAsQueuedAndColouredAsSent) {
  TMainForm& f = Shown();
  Send("cq de k");
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ColorMemo->Text() == QStringLiteral("CQ DE K"); }))
      << f.ColorMemo->Text().toStdString();
  EXPECT_EQ(Inks(*f.ColorMemo), "WW WW W");
  SendAll(f);
  EXPECT_EQ(Inks(*f.ColorMemo), "AA AA A");

  // The operator's typing goes on behind it, in the order it is sent.
  QTest::keyClicks(f.ColorMemo, QStringLiteral("e"));
  Send("t");
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ColorMemo->Text().endsWith(u'T'); }));
  EXPECT_EQ(f.ColorMemo->Text(), QStringLiteral("CQ DE KET"));
}

TEST_F(NetworkConsole, TheSpeedBoxFollowsAClientsSpeedAndItsSpeedSteps) {
  TMainForm& f = Shown();
  Send(
      "\x1b"
      "230");
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.WPMSpin->value() == 30; }));
  EXPECT_EQ(Prefs.Speed, 30) << "Shift+U then steps from here";

  Send("e+e");
  ASSERT_TRUE(QTest::qWaitFor([&] { return f.ColorMemo->Text() == QStringLiteral("E++E"); }))
      << f.ColorMemo->Text().toStdString();
  EXPECT_EQ(f.WPMSpin->value(), 30) << "not before the steps are keyed";
  SendAll(f);
  EXPECT_EQ(f.WPMSpin->value(), 32);
  EXPECT_EQ(Prefs.Speed, 32);
  EXPECT_EQ(ReadKeyerSettings().Wpm, 32);
}

}  // namespace
