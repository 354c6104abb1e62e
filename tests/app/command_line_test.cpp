// tavok's command line: what it accepts, the texts it gives without a display,
// and the exit status of each; the real program runs in a child process with
// no display at all, so none of these may open a window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QStringList>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/tavok_app.h"
#include "support/temp_path.h"

#ifndef TAVOK_PROGRAM
#error "TAVOK_PROGRAM names the keyer program"
#endif

namespace {

struct ProgramRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The program with args, its standard output and error into files, without
// DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM: Qt could open no window.
ProgramRun RunTavokWith(const std::vector<std::string>& args) {
  const TempPath out("tavok-out");
  const TempPath err("tavok-err");
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.str().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&files, 2, err.str().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<std::string> words = {TAVOK_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string home = "HOME=" + std::string(std::getenv("HOME") ? std::getenv("HOME") : "/tmp");
  std::string path = "PATH=/usr/bin:/bin";
  char* env[] = {home.data(), path.data(), nullptr};
  pid_t pid = -1;
  ProgramRun run;
  if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), env) != 0) return run;
  posix_spawn_file_actions_destroy(&files);
  int status = 0;
  waitpid(pid, &status, 0);
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.Out = ReadAll(out.str().c_str());
  run.Err = ReadAll(err.str().c_str());
  return run;
}

TEST(TavokCommandLine, TextsAndErrorsNeedNoDisplayAndEndWithTheirStatus) {
  const TempPath settings("tavok-settings");
  std::ofstream(settings.str()) << "[Devices]\r\nLPT1=serial:/dev/ttyUSB3\r\n";
  const struct {
    std::vector<std::string> Args;
    int Status;
    const char* Out;  // standard output holds this
    const char* Err;  // standard error holds this
  } cases[] = {
      {{"--help"}, 0, "--list-devices", ""},
      {{"-h"}, 0, "usage: tavok", ""},
      {{"--version"}, 0, "tavok 0.1.0\n", ""},
      {{"--list-devices", "--settings", settings.str()}, 0, "LPT1=serial:/dev/ttyUSB3", ""},
      {{"--bogus"}, 2, "", "tavok: unknown option \"--bogus\""},
      {{"--settings"}, 2, "", "missing value after '--settings'"},
      {{"--settings="}, 2, "", "--settings needs a file name"},
      {{"stray"}, 2, "", "unexpected argument \"stray\""},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunTavokWith(c.Args);
    const std::string shown = c.Args.front();
    EXPECT_EQ(run.Status, c.Status) << shown << "\n" << run.Err;
    EXPECT_NE(run.Out.find(c.Out), std::string::npos) << shown << ": " << run.Out;
    EXPECT_NE(run.Err.find(c.Err), std::string::npos) << shown << ": " << run.Err;
    EXPECT_EQ(c.Status == 0 ? run.Err : run.Out, "") << shown << ": only the one stream";
  }
}

TEST(TavokCommandLine, QtsOwnOptionsPassOnAndHelpWinsOverTheOtherTexts) {
  std::string error;
  const auto qt = ParseTavokOptions(
      {"tavok", "-platform", "offscreen", "-style=fusion", "-reverse", "--settings", "/tmp/a.INI"},
      &error);
  ASSERT_TRUE(qt) << error;
  EXPECT_EQ(qt->SettingsPath, "/tmp/a.INI");
  EXPECT_EQ(qt->Action, TavokAction::Run);
  // Help wins over every other text, the version over the listing.
  EXPECT_EQ(ParseTavokOptions({"tavok", "--version", "--help"}, &error)->Action, TavokAction::Help);
  EXPECT_EQ(ParseTavokOptions({"tavok", "--list-devices", "--version"}, &error)->Action,
            TavokAction::Version);
}

}  // namespace
