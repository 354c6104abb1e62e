// Every way out of the programs leaves the key and PTT lines released. Each
// program runs in a child process with LPT1 on a simulated port that logs
// every line change, keying a text with PTT at 1 WPM (so the key is down for
// seconds at a time) when the way out comes: the window (the program with a
// text queued once its window is up) and tavokd (sent the text over UDP).
// At the end, the log's last key and PTT values are 0, and the process ended
// as that way ends it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "remote/udp_send.h"

#ifndef TAVOKD
#error "TAVOKD names the daemon"
#endif

extern char** environ;

namespace {

#ifdef TAVOK_EXIT_PROBE_PATH
constexpr const char* WindowProbe = TAVOK_EXIT_PROBE_PATH;
#else
constexpr const char* WindowProbe = "";
#endif

enum class Program { Window, Daemon };
const char* ProgramName(Program p) {
  return p == Program::Window ? "Window" : "Daemon";
}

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

// A UDP port on the loopback that nobody holds at the moment.
std::uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t length = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
  close(fd);
  return ntohs(a.sin_port);
}

bool PortHeld(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool held = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
  close(fd);
  return held;
}

std::string Output(const std::string& command) {
  std::string text;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p) != nullptr) text += buffer;
    pclose(p);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

bool Found(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// An X server of the test's own, on a display number it chooses.
class Xvfb {
 public:
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(fds[1]);
    std::string program = "Xvfb", displayfd = "-displayfd", nolisten = "-nolisten", tcp = "tcp";
    std::string fdText = fd;
    char* argv[] = {program.data(),  displayfd.data(), fdText.data(),
                    nolisten.data(), tcp.data(),       nullptr};
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      close(fds[0]);
      return false;
    }
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    display_ = ":" + number;
    return !number.empty();
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
  ~Xvfb() { Kill(); }
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

// One run of a program in a folder of its own.
class ProgramRun {
 public:
  ProgramRun(Program program, int speedWpm) : program_(program) {
    char pattern[] = "/tmp/tavok-ways-out-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir_ = pattern;
    port_ = FreePort();
    std::ofstream(Settings()) << "[Settings]\r\nPTT Enabled=True\r\nSpeed=" << speedWpm
                              << "\r\n[Devices]\r\nLPT1=sim:" << Log() << "\r\nSpeaker=none\r\n"
                              << "[Network]\r\nPort=" << port_ << "\r\n";
  }
  ~ProgramRun() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  std::string Settings() const { return dir_ + "/TAVOK.INI"; }
  std::string Log() const { return dir_ + "/lines.csv"; }
  std::string Messages() const {
    std::ifstream in(dir_ + "/stderr.txt");
    return {std::istreambuf_iterator<char>(in), {}};
  }
  pid_t Pid() const { return pid_; }

  // Starts the program; display empty: Qt's offscreen platform. deadStderr:
  // standard error is a pipe whose reader has gone.
  bool Start(const std::string& display = {}, bool deadStderr = false) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    // A process group of its own, not an orphaned one: a stop stops it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    const rlimit noCore{0, 0};  // no core files from the fatal signals
    setrlimit(RLIMIT_CORE, &noCore);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    int dead[2] = {-1, -1};
    if (deadStderr) {
      if (pipe(dead) != 0) return false;
      posix_spawn_file_actions_adddup2(&files, dead[1], 2);
      posix_spawn_file_actions_addclose(&files, dead[0]);
      posix_spawn_file_actions_addclose(&files, dead[1]);
    } else {
      const std::string messages = dir_ + "/stderr.txt";
      posix_spawn_file_actions_addopen(&files, 2, messages.c_str(), O_WRONLY | O_CREAT, 0644);
    }

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 &&
          std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 && std::strncmp(*e, "DISPLAY=", 8) != 0) {
        env.emplace_back(*e);
      }
    }
    env.push_back(display.empty() ? "QT_QPA_PLATFORM=offscreen" : "QT_QPA_PLATFORM=xcb");
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    env.push_back("XDG_RUNTIME_DIR=" + dir_);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string path = program_ == Program::Window ? WindowProbe : TAVOKD;
    std::string option = "--settings", file = Settings();
    char* argv[] = {path.data(), option.data(), file.data(), nullptr};
    const int spawned = posix_spawn(&pid_, path.c_str(), &files, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attr);
    if (deadStderr) {
      close(dead[0]);  // the reader goes first
      close(dead[1]);
    }
    return spawned == 0;
  }

  // Waits until the key and PTT lines are on; tavokd is first sent the text.
  bool Keying() {
    if (program_ == Program::Daemon) {
      if (!WaitFor([&] { return PortHeld(port_) || Ended(); }) || ended_) return false;
      SendTo(port_, {"tttttttttt"});
    }
    return WaitFor([&] {
             const Lines lines = ReadLog(Log());
             return ended_ ||
                    (lines.Ons.count("key") && lines.Ons.count("ptt") && lines.Last.at("key") == 1);
           }) &&
           !ended_;
  }
  void SendEnd() {
    SendTo(port_, {"\x1b"
                   "5"});
  }

  bool Ended() {
    if (!ended_ && waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return ended_;
  }
  // Waits for the end; false (and SIGKILL) when it does not come.
  bool WaitEnd() {
    if (WaitFor([&] { return Ended(); })) return true;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    ended_ = true;
    return false;
  }
  int Status() const { return status_; }

 private:
  Program program_;
  std::string dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = 0;
  int status_ = 0;
  bool ended_ = false;
};

std::string SignalName(int s) {
  if (s == SIGRTMIN) return "RTMIN";
  if (s == SIGRTMAX) return "RTMAX";
  const char* name = sigabbrev_np(s);
  return name != nullptr ? name : std::to_string(s);
}

std::string Describe(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "killed by SIG" + SignalName(WTERMSIG(status));
  return "status " + std::to_string(status);
}

enum class Way {
  Signal,      // the signal, from outside
  ThenTerm,    // the signal, then SIGTERM: the first must not end it
  DeadStderr,  // SIGINT, standard error a pipe nobody reads any more
  EndRequest,  // a client's ESC 5
  XGone,       // the X server ends
  XKill,       // xkill on the window
};

struct WayOut {
  Program Which;
  Way How;
  int Signal;    // the signal sent, for Signal, ThenTerm and DeadStderr
  int DiesOf;    // the signal the process ends of, 0: it exits
  int ExitCode;  // when it exits
};

std::string CaseName(const WayOut& w) {
  std::string name = ProgramName(w.Which);
  switch (w.How) {
    case Way::Signal:
      return name + "_" + SignalName(w.Signal);
    case Way::ThenTerm:
      return name + "_" + SignalName(w.Signal) + "ThenTERM";
    case Way::DeadStderr:
      return name + "_INTWithStderrGone";
    case Way::EndRequest:
      return name + "_EndRequest";
    case Way::XGone:
      return name + "_XServerGone";
    case Way::XKill:
      return name + "_Xkill";
  }
  return name;
}
void PrintTo(const WayOut& w, std::ostream* os) {
  *os << CaseName(w);
}

std::vector<WayOut> AllWaysOut() {
  std::vector<Program> programs = {Program::Daemon};
#ifdef TAVOK_EXIT_PROBE_PATH
  programs.push_back(Program::Window);
#endif
  const int fatal[] = {SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                       SIGUSR1, SIGSEGV,   SIGUSR2, SIGALRM, SIGSTKFLT, SIGXCPU,
                       SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,    SIGSYS};
  std::vector<WayOut> ways;
  for (Program p : programs) {
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ways.push_back({p, Way::Signal, s, 0, 0});
    for (int s : fatal) ways.push_back({p, Way::Signal, s, s, 0});
    for (int s : {SIGRTMIN, SIGRTMAX}) ways.push_back({p, Way::Signal, s, s, 0});
    ways.push_back({p, Way::ThenTerm, SIGPIPE, 0, 0});
    ways.push_back({p, Way::DeadStderr, SIGINT, 0, 0});
  }
  ways.push_back({Program::Daemon, Way::EndRequest, 0, 0, 0});
#ifdef TAVOK_EXIT_PROBE_PATH
  // Qt ends the program with exit(1) when its X connection breaks.
  ways.push_back({Program::Window, Way::XGone, 0, 0, 1});
  ways.push_back({Program::Window, Way::XKill, 0, 0, 1});
#endif
  return ways;
}

class WaysOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(WaysOut, LeaveKeyAndPttReleased) {
  const WayOut& w = GetParam();
  Xvfb x;
  const bool onX = w.How == Way::XGone || w.How == Way::XKill;
  if (onX) {
    if (!Found("Xvfb") || (w.How == Way::XKill && (!Found("xkill") || !Found("xdotool")))) {
      GTEST_SKIP() << "needs Xvfb, xdotool and xkill";
    }
    ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  }
  ProgramRun run(w.Which, 1);
  ASSERT_TRUE(run.Start(x.Display(), w.How == Way::DeadStderr));
  ASSERT_TRUE(run.Keying()) << "the program never keyed; " << Describe(run.Status()) << "\n"
                            << run.Messages();

  switch (w.How) {
    case Way::Signal:
    case Way::DeadStderr:
      kill(run.Pid(), w.Signal);
      break;
    case Way::ThenTerm:
      kill(run.Pid(), w.Signal);
      kill(run.Pid(), SIGTERM);
      break;
    case Way::EndRequest:
      run.SendEnd();
      break;
    case Way::XGone:
      x.Kill();
      break;
    case Way::XKill: {
      const std::string id = Output("DISPLAY=" + x.Display() +
                                    " timeout 60 xdotool search --sync --name "
                                    "'^Tavok Lite for Windows$' | head -n 1");
      ASSERT_FALSE(id.empty()) << "no window";
      ASSERT_EQ(
          std::system(("DISPLAY=" + x.Display() + " xkill -id " + id + " >/dev/null").c_str()), 0);
      break;
    }
  }
  ASSERT_TRUE(run.WaitEnd()) << "the program did not end";

  if (w.DiesOf != 0) {
    EXPECT_TRUE(WIFSIGNALED(run.Status()) && WTERMSIG(run.Status()) == w.DiesOf)
        << "dies as it would have, but " << Describe(run.Status());
  } else {
    EXPECT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == w.ExitCode)
        << Describe(run.Status()) << "\n"
        << run.Messages();
  }
  const Lines lines = ReadLog(run.Log());
  EXPECT_EQ(lines.Last.at("key"), 0);
  EXPECT_EQ(lines.Last.at("ptt"), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, WaysOut, ::testing::ValuesIn(AllWaysOut()),
                         [](const auto& test) { return CaseName(test.param); });

// Ctrl+Z: the lines are released for as long as the process is stopped, and
// the shell sees it stopped by SIGTSTP; once continued, PTT is back and the
// text goes on.
class StopAndGoOn : public ::testing::TestWithParam<Program> {};

TEST_P(StopAndGoOn, ReleasesWhileStoppedAndKeysOnAfterwards) {
  ProgramRun run(GetParam(), 5);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.Keying()) << run.Messages();

  kill(run.Pid(), SIGTSTP);
  int status = 0;
  ASSERT_EQ(waitpid(run.Pid(), &status, WUNTRACED), run.Pid());
  ASSERT_TRUE(WIFSTOPPED(status)) << Describe(status);
  EXPECT_EQ(WSTOPSIG(status), SIGTSTP);
  const Lines stopped = ReadLog(run.Log());
  EXPECT_EQ(stopped.Last.at("key"), 0);
  EXPECT_EQ(stopped.Last.at("ptt"), 0);

  kill(run.Pid(), SIGCONT);
  EXPECT_TRUE(WaitFor([&] {
    Lines lines = ReadLog(run.Log());
    return lines.Ons["ptt"] > stopped.Ons.at("ptt") && lines.Ons["key"] > stopped.Ons.at("key");
  })) << "PTT back on and keying again";

  kill(run.Pid(), SIGTERM);
  ASSERT_TRUE(run.WaitEnd());
  EXPECT_TRUE(WIFEXITED(run.Status()) && WEXITSTATUS(run.Status()) == 0) << Describe(run.Status());
  const Lines lines = ReadLog(run.Log());
  EXPECT_EQ(lines.Last.at("key"), 0);
  EXPECT_EQ(lines.Last.at("ptt"), 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, StopAndGoOn,
                         ::testing::Values(Program::Daemon
#ifdef TAVOK_EXIT_PROBE_PATH
                                           ,
                                           Program::Window
#endif
                                           ),
                         [](const auto& test) { return std::string(ProgramName(test.param)); });

}  // namespace
