// Every signal that ends the keyer leaves the key and PTT lines released: the
// program runs in a child process with LPT1 on a simulated port that logs each
// line change, keying a text, when the signal arrives.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#ifndef TAVOK_EXIT_PROBE
#error "TAVOK_EXIT_PROBE names the probe program"
#endif

extern char** environ;

namespace {

struct Lines {
  std::map<std::string, int> Last;  // line -> last value logged
  std::map<std::string, int> Ons;   // line -> times it went to 1
};

Lines ReadLog(const std::string& path) {
  Lines lines;
  std::ifstream log(path);
  std::string row;
  while (std::getline(log, row)) {
    std::istringstream fields(row);
    std::string time, line, value;
    if (!std::getline(fields, time, ',') || !std::getline(fields, line, ',') ||
        !std::getline(fields, value)) {
      continue;
    }
    lines.Last[line] = std::stoi(value);
    if (value == "1") ++lines.Ons[line];
  }
  return lines;
}

// Waits for a condition between the processes; never a timing assertion.
template <typename Predicate>
bool WaitFor(Predicate done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class SignalWayOutTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavok-ways-out-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string dir_;
};

TEST_P(SignalWayOutTest, LeavesKeyAndPttReleased) {
  const int signalNumber = GetParam();
  const std::string log = dir_ + "/lines.csv";
  const std::string settings = dir_ + "/TAVOK.INI";
  std::ofstream(settings) << "[Settings]\r\nPTT Enabled=True\r\nSpeed=1\r\n"
                          << "[Devices]\r\nLPT1=sim:" << log << "\r\nSpeaker=none\r\n";

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGBUS, SIGFPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  // No core files from the crash signals.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);

  std::string platform = "QT_QPA_PLATFORM=offscreen";
  std::string runtime = "XDG_RUNTIME_DIR=" + dir_;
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
  std::string program = TAVOK_EXIT_PROBE;
  std::string option = "--settings";
  std::string file = settings;
  char* argv[] = {program.data(), option.data(), file.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, &attr, argv, env.data()), 0);
  posix_spawnattr_destroy(&attr);

  const bool keying = WaitFor([&] {
    const Lines lines = ReadLog(log);
    return lines.Ons.count("key") && lines.Ons.count("ptt") && lines.Last.at("key") == 1;
  });
  if (keying) kill(pid, signalNumber);
  int status = 0;
  const bool ended = WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(keying) << "the program never keyed";
  ASSERT_TRUE(ended) << "the program did not end";

  const bool crash = signalNumber == SIGSEGV || signalNumber == SIGABRT || signalNumber == SIGBUS ||
                     signalNumber == SIGFPE;
  if (crash) {
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signalNumber) << "dies as the crash would have";
  } else {
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  const Lines lines = ReadLog(log);
  EXPECT_EQ(lines.Last.at("key"), 0);
  EXPECT_EQ(lines.Last.at("ptt"), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWayOutTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT, SIGBUS,
                                           SIGFPE),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

}  // namespace
