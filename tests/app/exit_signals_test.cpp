/*
 * Raises real signals in the test process and expects them as Qt signals in the order raised, then
 * checks how the settings file is chosen on the command line.
 */
#include "app/exit_signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <csignal>

#include "app/tavok_app.h"
#include "platform/exit_guard.h"

namespace {

TEST(QuitSignals, ArriveOnTheEventLoopOnePerSignal) {
  // QCoreApplication keeps references to argc and argv, so they are declared before it and outlive
  // it.
  int argc = 1;
  char name[] = "app_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  ExitGuard guard({}, ExitGuard::Quit::Orderly);
  QuitSignals quitSignals(guard);
  QSignalSpy received(&quitSignals, &QuitSignals::Received);
  // Raised only after quitSignals and the spy exist: the default action of these signals would end
  // the process.
  for (int s : {SIGINT, SIGTERM, SIGHUP}) std::raise(s);
  while (received.count() < 3) ASSERT_TRUE(received.wait(5000));
  EXPECT_EQ(received.at(0).at(0).toInt(), SIGINT);
  EXPECT_EQ(received.at(1).at(0).toInt(), SIGTERM);
  EXPECT_EQ(received.at(2).at(0).toInt(), SIGHUP);
}

TEST(TavokOptions, SettingsFileMayBeChosen) {
  std::string error;
  EXPECT_EQ(ParseTavokOptions({"tavok"}, &error)->SettingsPath, "");
  EXPECT_EQ(ParseTavokOptions({"tavok", "--settings", "/tmp/a.INI"}, &error)->SettingsPath,
            "/tmp/a.INI");
  EXPECT_EQ(ParseTavokOptions({"tavok", "--settings=/tmp/b.INI"}, &error)->SettingsPath,
            "/tmp/b.INI");
  EXPECT_FALSE(ParseTavokOptions({"tavok", "--bogus"}, &error));
  // The text comes from the call just before, since every call shares this one string.
  EXPECT_NE(error.find("--bogus"), std::string::npos);
  EXPECT_FALSE(ParseTavokOptions({"tavok", "--settings"}, &error)) << "the option needs a file";
}

}  // namespace
