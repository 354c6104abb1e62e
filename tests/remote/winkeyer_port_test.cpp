/*
 * Runs the port against a client that opens its pseudo-terminal through the published link, over
 * the fixture's keyer state and manual clock. Where bytes are exchanged after Open, the test pumps
 * PollOnce itself, so port and client take turns on one thread; the last test calls Start instead
 * and lets the port's own thread answer. The link cases put something at the path first and check
 * what Open replaces, what it refuses and what Close removes.
 */
#include "remote/winkeyer_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "keyer/front_end_ops.h"
#include "keyer/paddle.h"
#include "keyer/paddle_watch.h"
#include "support/engine_fixture.h"
#include "winkeyer_client.h"

namespace {

namespace fs = std::filesystem;

using Client = WinKeyerClient;

class WinKeyerPortTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartAtRest();
    // mkdtemp overwrites the X's in place, so the template has to be a writable string.
    std::string pattern = ::testing::TempDir() + "tavok_winkeyer_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    link = folder + "/run/tavok/winkeyer";  // folders the port makes
  }
  void TearDown() override {
    // The port goes first: its link lies in the folder removed next, and it works on the keyer
    // state that the base class takes down.
    port.Stop();
    fs::remove_all(folder);
    EngineTest::TearDown();
  }
  // Polls until the client has its n reply bytes.
  std::string Answer(Client& c, std::size_t n) {
    // Serving and reading alternate because nothing else runs the port here. A reply that never
    // comes shows as a short string after twenty rounds.
    std::string got;
    for (int i = 0; i < 20 && got.size() < n; ++i) {
      port.PollOnce(100);
      got += c.Read(n - got.size(), 50);
    }
    return got;
  }

  std::string folder, link;
  // Declared before the port, which is constructed from it and so has to be destroyed first.
  TavokEngine engine;
  WinKeyerPort port{engine, [this] { return clock.Now(); }};
};

TEST_F(WinKeyerPortTest, PublishesTheSlaveAsALinkAndServesIt) {
  ASSERT_TRUE(port.Open(link).Ok());
  EXPECT_EQ(fs::read_symlink(link).string(), port.SlavePath());
  EXPECT_TRUE(port.SlavePath().starts_with("/dev/pts/"));
  Client c(link);
  c.Send({0x00, 0x02});
  EXPECT_EQ(Answer(c, 1), std::string(1, 31));
  EXPECT_TRUE(port.ClientConnected());
  port.Close();
  // symlink_status looks at the link itself; a plain exists would follow it and report a left-over
  // link to a vanished terminal as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

TEST_F(WinKeyerPortTest, AClientThatClosesAndReopensIsServedAgain) {
  ASSERT_TRUE(port.Open(link).Ok());
  {
    Client first(link);
    // Host open and speed 40 in one write. Only the open is answered, with version 31, so one byte
    // is awaited.
    first.Send({0x00, 0x02, 0x02, 40});
    EXPECT_EQ(Answer(first, 1), std::string(1, 31));
    EXPECT_EQ(ReadKeyerSettings().Wpm, 40);
    first.Send({0x00, 0x04, 'Z'});  // and goes before reading the answer
  }
  for (int i = 0; i < 3; ++i) port.PollOnce(50);  // no client: neither an error nor a spin
  EXPECT_FALSE(port.ClientConnected());
  EXPECT_FALSE(port.Session()->HostOpen());
  EXPECT_EQ(ReadKeyerSettings().Wpm, 25);  // the operator's speed back
  Client second(link);
  second.Send({0x00, 0x04, 'Y'});
  EXPECT_EQ(Answer(second, 1), "Y");
  EXPECT_EQ(second.Read(1, 100), "");  // no stale Z for the next client
}

struct LinkCase {
  const char* Name;
  std::function<void(const std::string& link)> Make;  // what is at the path before
  bool Ok;
};
// gtest finds this overload by argument-dependent lookup and prints the case's name in a failure.
void PrintTo(const LinkCase& c, std::ostream* os) {
  *os << c.Name;
}

class WinKeyerLink : public WinKeyerPortTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(WinKeyerLink, IsReplacedOnlyWhenItIsOurs) {
  // Make puts its entry inside this folder, so the folder must exist before Open has had a chance
  // to create it.
  fs::create_directories(fs::path(link).parent_path());
  GetParam().Make(link);
  const WinKeyerResult r = port.Open(link);
  EXPECT_EQ(r.Ok(), GetParam().Ok) << r.Error;
  if (GetParam().Ok) {
    EXPECT_EQ(fs::read_symlink(link).string(), port.SlavePath());
  } else {
    EXPECT_NE(r.Error.find(link), std::string::npos) << r.Error;
    EXPECT_FALSE(port.IsOpen());
  }
}

// The two symlink cases differ only in their target: a link into /dev/pts is replaced, while one
// to /etc/hostname is refused just as a file or a folder is.
INSTANTIATE_TEST_SUITE_P(
    Paths, WinKeyerLink,
    ::testing::Values(
        LinkCase{"Nothing", [](const std::string&) {}, true},
        LinkCase{"ALinkAStoppedTavokLeft",
                 [](const std::string& l) { fs::create_symlink("/dev/pts/987654", l); }, true},
        LinkCase{"AFile", [](const std::string& l) { std::ofstream(l) << "mine"; }, false},
        LinkCase{"AFolder", [](const std::string& l) { fs::create_directory(l); }, false},
        LinkCase{"ALinkElsewhere",
                 [](const std::string& l) { fs::create_symlink("/etc/hostname", l); }, false}),
    [](const auto& test) { return test.param.Name; });

TEST_F(WinKeyerPortTest, ALinkThatIsNotOursNamesItsTargetAndStays) {
  fs::create_directories(fs::path(link).parent_path());
  fs::create_symlink("/etc/hostname", link);
  const WinKeyerResult r = port.Open(link);
  EXPECT_NE(r.Error.find("/etc/hostname"), std::string::npos) << r.Error;
  EXPECT_EQ(fs::read_symlink(link), "/etc/hostname");
}

TEST_F(WinKeyerPortTest, CloseRemovesOnlyItsOwnLink) {
  ASSERT_TRUE(port.Open(link).Ok());
  // The path stays the same and only the target changes, so Close cannot go by the path alone.
  fs::remove(link);
  fs::create_symlink("/dev/pts/987654", link);  // another Tavok took the path meanwhile
  port.Close();
  EXPECT_EQ(fs::read_symlink(link), "/dev/pts/987654");
}

TEST_F(WinKeyerPortTest, OnItsThreadThePaddleWakesIt) {
  ASSERT_TRUE(port.Start(link).Ok());
  Client c(link);
  c.Send({0x00, 0x02, 0x0E, 0x44});  // host open, paddle echo
  // The version reply shows that the host is open before the paddle element is written.
  EXPECT_EQ(c.Read(1), std::string(1, 31));
  // A paddle element, as the paddle thread writes it and then wakes the
  // watcher: the port's thread, asleep in poll(), reports the break-in.
  PaddleElement(ElemDit);
  WakePaddleWatcher();
  // 0xC2 is the status tag 0xC0 with the break-in bit 0x02 set.
  EXPECT_EQ(c.Read(1), std::string(1, static_cast<char>(0xC2)));
  port.Stop();
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

}  // namespace
