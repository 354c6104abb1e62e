// A save killed at any moment leaves the settings file as it was before that
// save or as the save made it, never a mix of the two; and the next start
// removes what the killed save left behind. The keyer saves over and over in
// a child process (the save probe) and is killed after a random delay, many
// times over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "settings/ini_file.h"

#ifndef TAVOK_SAVE_PROBE
#error "TAVOK_SAVE_PROBE names the probe program"
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The hidden files in the folder: what killed saves left.
std::set<std::string> Leftovers(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".")) names.insert(name);
  }
  return names;
}

class SaveKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavok-save-kill-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Starts the probe on settings; returns its pid, and the read end of its
  // standard output in *out.
  pid_t Spawn(const fs::path& settings, int* out) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::string platform = "QT_QPA_PLATFORM=offscreen";
    std::string runtime = "XDG_RUNTIME_DIR=" + dir_.string();
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 &&
          std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) {
        env.push_back(*e);
      }
    }
    env.push_back(platform.data());
    env.push_back(runtime.data());
    env.push_back(nullptr);
    std::string program = TAVOK_SAVE_PROBE;
    std::string option = "--settings";
    std::string file = settings.string();
    char* argv[] = {program.data(), option.data(), file.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    *out = pipeFds[0];
    return pid;
  }

  // Reads the probe's output until it says it is saving (or ends).
  static bool Saving(int out) {
    std::string said;
    char chunk[64];
    pollfd ready{out, POLLIN, 0};
    while (said.find("saving\n") == std::string::npos) {
      if (::poll(&ready, 1, 60000) <= 0) return false;  // a bound against a hang, not a timing
      const ssize_t got = ::read(out, chunk, sizeof chunk);
      if (got <= 0) return false;
      said.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
  }

  fs::path dir_;
};

TEST_F(SaveKillTest, AKilledSaveLeavesTheOldFileOrTheNewNeverAMix) {
  const fs::path settings = dir_ / "TAVOK.INI";
  std::ofstream(settings, std::ios::binary)
      << "[Messages]\r\nA1=OLD\r\n[Settings]\r\nSpeed=10\r\n"
      << "[Devices]\r\nLPT1=sim\r\nLPT2=sim\r\nSpeaker=none\r\n[Network]\r\nPort=6000\r\n";
  std::random_device seedSource;
  const unsigned seed = seedSource();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayUs(0, 20000);
  std::set<std::string> contents;  // every file a kill left
  int leftoversSeen = 0;
  for (int attempt = 0; attempt < 40; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt) + ", seed " + std::to_string(seed));
    const std::set<std::string> before = Leftovers(dir_);
    int out = -1;
    const pid_t pid = Spawn(settings, &out);
    ASSERT_GT(pid, 0);
    const bool saving = Saving(out);
    // The start removed what the last killed save left.
    std::set<std::string> stale;
    for (const std::string& name : Leftovers(dir_)) {
      if (before.count(name) != 0) stale.insert(name);
    }
    if (saving) std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out);
    ASSERT_TRUE(saving) << "the probe never saved";
    EXPECT_EQ(stale, std::set<std::string>{});
    leftoversSeen += Leftovers(dir_).empty() ? 0 : 1;

    const std::string bytes = ReadAll(settings);
    const IniDocument file = IniDocument::Parse(bytes);
    const auto value = [&](const char* section, const char* key) {
      return std::string(file.Value(section, key).value_or("(missing)"));
    };
    const std::vector<std::string> seen = {value("Messages", "A1"), value("Settings", "Speed"),
                                           value("Network", "Port")};
    const std::vector<std::string> a = {"AAAA", "20", "7000"};
    const std::vector<std::string> b = {"BBBB", "30", "7001"};
    EXPECT_TRUE(seen == a || seen == b) << bytes;
    EXPECT_EQ(value("Devices", "Speaker"), "none") << bytes;
    contents.insert(bytes);
  }
  EXPECT_LE(contents.size(), 2u) << "the same two files, byte for byte, every time";
  // How often a kill caught a save in the act, for the record.
  RecordProperty("KillsThatLeftATemporaryFile", leftoversSeen);
}

}  // namespace
