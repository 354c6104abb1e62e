// tavokd beside cwdaemon, in one run on this machine: each daemon keys a
// serial port that is not there (serial_shim.so, LD_PRELOAD: DTR is the key,
// every change timed with CLOCK_MONOTONIC), both are sent the same text in
// the same UDP datagrams (cwdaemon's protocol, which both speak) on
// 127.0.0.1, and measured from outside:
//  - datagram sent to first key-down: one "E" at a time at rest, the next one
//    a random while after the last has ended;
//  - "PARIS" x N at the same speed, each key edge against the daemon's own
//    timeline from its first key-down: tavokd's is the engine's on a manual
//    clock (the keyed bits as the engine defines them), cwdaemon's is libcw's
//    element lengths (dot 1200/WPM ms, dash 3 dots, 1 and 3 dots between
//    elements and characters, 10 between words, as libcw keys them). Drift
//    is the error of the last edge; the word gap and the speed by PARIS
//    (50 dots a word) are as keyed;
//  - CPU time and wake-ups (every thread's voluntary and involuntary context
//    switches, from /proc) while keying that text, and at rest: tavokd with
//    the paddle off, and on, beside a port that signals line changes
//    (TIOCMIWAIT) and one that must be polled; cwdaemon once its select()
//    has gone from a 1 s timeout to a day's (30 s after its last keying).
// Everything idle, then again with every core busy (a spinning thread per
// CPU in this process, stopped after). cwdaemon runs, as tavokd's tick does,
// at SCHED_FIFO priority 20 (all its threads) when the system allows it, so
// the figures compare the programs rather than the scheduler's favour.
//
// Prints a Markdown table per load, each figure for both and the ratio
// tavokd / cwdaemon; --tsv prints "key<TAB>field<TAB>value" lines instead.
// A daemon that fails to start or to key is reported on standard error, its
// figures are left out ("–"), the others go on, and the exit status is 1.
//
// Usage: daemon_bench [--tavokd PATH] [--shim PATH] [--cwdaemon PATH|none]
//        [--words N] [--samples N] [--rounds N] [--rest SECONDS] [--wpm N]
//        [--load idle|busy|both] [--tsv]
// The paths default to the build's tavokd and serial_shim.so and to
// /usr/sbin/cwdaemon. The text is keyed --rounds times by each daemon in
// turn, and each keying figure is the median of the rounds. About 7 minutes
// with the defaults.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/io_space.h"
#include "core/manual_timer.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/text_queue.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t NsPerUs = 1000;
constexpr std::int64_t NsPerMs = 1'000'000;
constexpr std::int64_t NsPerSecond = 1'000'000'000;
constexpr std::uint16_t Lpt1 = 0x378;
constexpr int RealTimePriority = 20;  // tavokd's tick asks for this one
// cwdaemon's select() times out every second until 30 s after its last
// keying, then once a day: at rest means after that.
constexpr int CwdaemonQuietSeconds = 31;
constexpr int EdgesPerParis = 28;  // P .--.  A .-  R .-.  I ..  S ...: 14 marks

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * NsPerSecond + ts.tv_nsec;
}

void SleepNs(std::int64_t ns) {
  if (ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

void SleepUntil(std::int64_t ns) {
  SleepNs(ns - NowNs());
}

std::string LoadAverage() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

struct Summary {
  std::size_t Count = 0;
  double P50 = 0, P99 = 0, Max = 0;
};

// Nearest-rank percentiles, in the unit of scale (ns per unit).
Summary Summarise(std::vector<std::int64_t> values, double scale) {
  Summary s;
  s.Count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const auto rank = [&](double p) {
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(values.size()));
    if (i >= values.size()) i = values.size() - 1;
    return static_cast<double>(values[i]) / scale;
  };
  s.P50 = rank(0.50);
  s.P99 = rank(0.99);
  s.Max = static_cast<double>(values.back()) / scale;
  return s;
}

// --- The figures -------------------------------------------------------------

// "load/program/figure" -> field -> value; what is missing was not measured.
std::map<std::string, std::map<std::string, double>> figures;
bool anyFailure = false;

void Record(const std::string& key, const std::string& field, double value) {
  figures[key][field] = value;
}

// Each field recorded under prefix + "roundN/" + figure for the rounds, as
// its median under prefix + figure; a round that failed is left out.
void RecordMedianOfRounds(const std::string& prefix, const std::string& figure, int rounds) {
  std::map<std::string, std::vector<double>> values;
  for (int round = 0; round < rounds; ++round) {
    const auto k = figures.find(prefix + "round" + std::to_string(round) + "/" + figure);
    if (k == figures.end()) continue;
    for (const auto& [field, value] : k->second) values[field].push_back(value);
  }
  for (auto& [field, v] : values) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    Record(prefix + figure, field, n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
  }
}

void Fail(const std::string& what) {
  std::fprintf(stderr, "daemon_bench: %s\n", what.c_str());
  anyFailure = true;
}

// --- Processes and their counters -------------------------------------------

struct Counters {
  std::int64_t CpuNs = 0;
  std::int64_t Switches = 0;
  int Threads = 0;
  int FifoThreads = 0;
};

// Every thread of pid: time on CPU (schedstat, in ns), voluntary and
// involuntary context switches, and how many run at SCHED_FIFO.
Counters Read(pid_t pid) {
  Counters c;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    std::int64_t cpu = 0;
    if (!(schedstat >> cpu)) continue;
    c.CpuNs += cpu;
    ++c.Threads;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.find("ctxt_switches:") == std::string::npos) continue;
      c.Switches += std::strtoll(line.c_str() + line.find(':') + 1, nullptr, 10);
    }
    // The policy is field 41 of stat; the name before it (in parentheses)
    // may hold spaces.
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int n = 3; n <= 41 && fields >> field; ++n) {
      if (n == 41 && field == "1") ++c.FifoThreads;
    }
  }
  return c;
}

struct CostRate {
  double CpuUsPerSecond = 0;
  double WakeupsPerSecond = 0;
};

CostRate Between(const Counters& a, const Counters& b, std::int64_t ns) {
  const double seconds = static_cast<double>(std::max<std::int64_t>(ns, 1)) / NsPerSecond;
  return {static_cast<double>(b.CpuNs - a.CpuNs) / NsPerUs / seconds,
          static_cast<double>(b.Switches - a.Switches) / seconds};
}

// A UDP port on loopback that nothing uses now.
std::uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  std::uint16_t port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) close(fd);
  return port;
}

bool Listening(std::uint16_t port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream udp("/proc/net/udp");
  for (std::string line; std::getline(udp, line);) {
    if (line.find(local) != std::string::npos) return true;
  }
  return false;
}

// A daemon keying the shim's port, its DTR edges read back from the log.
class Daemon {
 public:
  struct Edge {
    std::int64_t Ns;
    int Level;
  };

  Daemon(std::string name, const fs::path& work) : name_(std::move(name)) {
    static int instances = 0;
    const std::string tag = name_ + "-" + std::to_string(++instances);
    log_ = work / (tag + ".lines.csv");
    output_ = work / (tag + ".out");
    // A path that is never opened for real; the shim answers for it.
    tty_ = "/dev/ttyTAVOKBENCH" + std::to_string(getpid()) + "x" + std::to_string(instances);
    port_ = FreePort();
  }
  ~Daemon() { Stop(); }
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Tty() const { return tty_; }
  std::uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }

  // Starts argv with the shim loaded (and at SCHED_FIFO fifoPriority when
  // above 0 and allowed); true once it listens on its port.
  bool Start(const std::vector<std::string>& argv, const std::string& shim, bool noWait,
             int fifoPriority) {
    if (port_ == 0) return false;
    if (fs::exists(tty_)) {  // never key a real device
      Fail(tty_ + " exists: not a path for a fake port");
      return false;
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "TAVOK_SHIM_", 11) != 0)
        env.emplace_back(*e);
    }
    env.push_back("LD_PRELOAD=" + shim);
    env.push_back("TAVOK_SHIM_TTY=" + tty_);
    env.push_back("TAVOK_SHIM_LOG=" + log_.string());
    if (noWait) env.emplace_back("TAVOK_SHIM_NO_WAIT=1");
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int out = open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
      // The load's spinning threads do not come along: fork copies only this
      // one, and the child gets the default scheduling back.
      sched_param normal{};
      sched_setscheduler(0, SCHED_OTHER, &normal);
      if (fifoPriority > 0) {
        sched_param fifo{};
        fifo.sched_priority = fifoPriority;
        sched_setscheduler(0, SCHED_FIFO, &fifo);  // refused: normal priority
      }
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, 0);
      dup2(out, 1);
      dup2(out, 2);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(out);
    if (pid < 0) return false;
    pid_ = pid;
    const std::int64_t deadline = NowNs() + 10 * NsPerSecond;
    while (NowNs() < deadline) {
      if (!Alive()) break;
      if (Listening(port_)) {
        SleepNs(500 * NsPerMs);  // let its threads settle to rest
        return Alive();
      }
      SleepNs(20 * NsPerMs);
    }
    std::string said;
    std::ifstream text(output_);
    std::getline(text, said, '\0');
    Fail(name_ + " did not start listening on 127.0.0.1:" + std::to_string(port_) +
         (said.empty() ? std::string() : ": " + said));
    Stop();
    return false;
  }

  bool Alive() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    return true;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const std::int64_t deadline = NowNs() + 3 * NsPerSecond;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (NowNs() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      SleepNs(10 * NsPerMs);
    }
    pid_ = -1;
  }

  // Stamps the moment just before the datagram goes; the send time.
  std::int64_t Send(const std::string& text) {
    if (socket_ < 0) socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::int64_t now = NowNs();
    if (sendto(socket_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) <
        0)
      Fail(name_ + ": sendto: " + std::strerror(errno));
    return now;
  }

  // Every DTR edge so far: the shim's lines up to the first zero byte of its
  // mapped log, each whole line once.
  const std::vector<Edge>& Edges() {
    std::ifstream log(log_, std::ios::binary);
    log.seekg(read_);
    std::string chunk(64 * 1024, '\0');
    while (log.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || log.gcount() > 0) {
      const std::string_view got(chunk.data(), static_cast<std::size_t>(log.gcount()));
      const std::string_view written = got.substr(0, got.find('\0'));
      const std::size_t whole = written.rfind('\n');
      if (whole == std::string_view::npos) break;  // half a line: read it next time
      for (std::string_view rest = written.substr(0, whole + 1); !rest.empty();) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(line.size() + 1);
        const std::size_t a = line.find(','), b = line.rfind(',');
        if (a == std::string_view::npos || line.substr(a + 1, b - a - 1) != "dtr") continue;
        edges_.push_back(
            {std::strtoll(std::string(line).c_str(), nullptr, 10), line[b + 1] == '1' ? 1 : 0});
      }
      read_ += static_cast<std::streamoff>(whole + 1);
      if (written.size() < got.size()) break;
      log.seekg(read_);
    }
    return edges_;
  }

  // Waits until count edges have come or the deadline passes, polling every
  // pollNs; true when they came.
  bool WaitForEdges(std::size_t count, std::int64_t deadline, std::int64_t pollNs) {
    while (Edges().size() < count) {
      if (NowNs() > deadline || !Alive()) return false;
      SleepNs(pollNs);
    }
    return true;
  }

 private:
  std::string name_;
  fs::path log_, output_;
  std::string tty_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  int socket_ = -1;
  std::streamoff read_ = 0;
  std::vector<Edge> edges_;
};

// Threads spinning on every core until stopped.
class BusyCores {
 public:
  BusyCores() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      threads_.emplace_back([this] {
        // Normal priority, whatever the thread that made it runs at.
        sched_param normal{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal);
        std::uint64_t x = 1;
        while (!stop_.load(std::memory_order_relaxed)) x = x * 6364136223846793005u + 1;
        sink_.fetch_add(x, std::memory_order_relaxed);
      });
    }
  }
  ~BusyCores() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sink_{0};
  std::vector<std::thread> threads_;
};

// --- The timelines -------------------------------------------------------

std::string Words(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += i == 0 ? "PARIS" : " PARIS";
  return text;
}

// The key line's register on a manual clock: the tick of every change.
class KeyLine final : public IoDevice {
 public:
  explicit KeyLine(const ManualTimer& clock) : clock_(clock) {}
  std::uint8_t In(std::uint16_t offset) override { return regs_[offset]; }
  void Out(std::uint16_t offset, std::uint8_t value) override {
    if (offset == 2 && (value & 1) != (regs_[2] & 1)) ticks_.push_back(clock_.Now());
    regs_[offset] = value;
  }
  void ReleaseLines() noexcept override {}
  const std::vector<std::uint64_t>& Ticks() const { return ticks_; }

 private:
  const ManualTimer& clock_;
  std::uint8_t regs_[3] = {};
  std::vector<std::uint64_t> ticks_;
};

// tavokd's edges for the text, from its first key-down, as the engine keys
// them on a manual clock of 1 ms ticks.
std::vector<std::int64_t> EngineTimeline(const std::string& text, std::uint16_t wpm) {
  ResetEngine();
  ManualTimer clock;
  IoSpace io;
  KeyLine line(clock);
  io.Map(Lpt1, 3, &line);
  SetKeyerPlatform({&io, &clock, nullptr});
  KeyerInit(1);
  SetWPM(wpm);
  QueueText(text);
  clock.Step(20);
  while (IsSending()) clock.Step();
  KeyerClose();
  SetKeyerPlatform({});
  ResetEngine();
  std::vector<std::int64_t> ns;
  for (const std::uint64_t t : line.Ticks())
    ns.push_back(static_cast<std::int64_t>(t - line.Ticks().front()) * NsPerMs);
  return ns;
}

// cwdaemon's edges for "PARIS" x words, from its first key-down, as libcw
// times its elements.
std::vector<std::int64_t> LibcwTimeline(int words, std::uint16_t wpm) {
  const std::int64_t dot = 1'200'000 * NsPerUs / wpm;
  static const char* const Letters[] = {".--.", ".-", ".-.", "..", "..."};
  std::vector<std::int64_t> ns;
  std::int64_t t = 0;
  for (int w = 0; w < words; ++w) {
    for (std::size_t c = 0; c < std::size(Letters); ++c) {
      for (const char* e = Letters[c]; *e != '\0'; ++e) {
        // The space before the element: a word's 10 dots (the character's 3
        // and libcw's 7 for the word), a character's 3, an element's 1.
        if (e != Letters[c]) {
          t += dot;
        } else if (c > 0) {
          t += 3 * dot;
        } else if (w > 0) {
          t += 10 * dot;
        }
        ns.push_back(t);
        t += (*e == '-' ? 3 : 1) * dot;
        ns.push_back(t);
      }
    }
  }
  return ns;
}

// --- The measurements ------------------------------------------------------

struct Options {
  std::string Tavokd = TAVOKD_PATH, Shim = SHIM_PATH, Cwdaemon = "/usr/sbin/cwdaemon";
  int Words = 10;
  int Samples = 20;
  int RestSeconds = 5;
  // Keying runs per daemon, taken in turn (cwdaemon, tavokd, cwdaemon, ...)
  // so both meet the machine in the same states; each figure is the median.
  int Rounds = 3;
  std::uint16_t Wpm = 25;
  std::vector<bool> Loads = {false, true};  // busy?
  bool Tsv = false;
};

// "E" at rest, samples times: from the send to the next key-down. The next
// one goes 6 to 10 dots after the key-up, when either daemon is at rest
// again, at a random phase of any tick.
void MeasureFirstKeyDown(Daemon& d, const std::string& key, const Options& o) {
  const std::int64_t dot = 1'200'000 * NsPerUs / o.Wpm;
  std::mt19937_64 random(0x7a0c);
  std::uniform_int_distribution<std::int64_t> pause(6 * dot, 10 * dot);
  std::vector<std::int64_t> delays;
  for (int i = 0; i < o.Samples; ++i) {
    SleepNs(pause(random));
    const std::size_t before = d.Edges().size();
    const std::int64_t sent = d.Send("E");
    SleepNs(dot);
    if (!d.WaitForEdges(before + 2, NowNs() + 2 * NsPerSecond, 10 * NsPerMs)) {
      Fail(d.Name() + ": no key-down within 2 s of a datagram");
      return;
    }
    const Daemon::Edge& down = d.Edges()[before];
    if (down.Level != 1) {
      Fail(d.Name() + ": the key went up first");
      return;
    }
    delays.push_back(down.Ns - sent);
  }
  const Summary s = Summarise(delays, NsPerUs);
  Record(key, "p50_us", s.P50);
  Record(key, "p99_us", s.P99);
  Record(key, "max_us", s.Max);
  Record(key, "n", static_cast<double>(s.Count));
}

// The text in one datagram; the edges against the timeline, and the daemon's
// cost while it keys. Returns the time of the last edge, 0 on failure.
std::int64_t MeasureKeying(Daemon& d, const std::string& prefix,
                           const std::vector<std::int64_t>& timeline, const Options& o) {
  const std::int64_t dot = 1'200'000 * NsPerUs / o.Wpm;
  const std::size_t before = d.Edges().size();
  const Counters start = Read(d.Pid());
  const std::int64_t sent = d.Send(Words(o.Words));
  const std::size_t want = before + static_cast<std::size_t>(EdgesPerParis * o.Words);
  const std::int64_t deadline = sent + timeline.back() * 3 / 2 + 5 * NsPerSecond;
  const bool complete = d.WaitForEdges(want, deadline, 20 * NsPerMs);
  const Counters end = Read(d.Pid());
  const std::int64_t ended = NowNs();
  if (!complete) {
    Fail(d.Name() + ": keyed " + std::to_string(d.Edges().size() - before) + " of " +
         std::to_string(want - before) + " edges");
    return 0;
  }
  const std::vector<Daemon::Edge> edges(d.Edges().begin() + static_cast<long>(before),
                                        d.Edges().begin() + static_cast<long>(want));
  const CostRate usage = Between(start, end, ended - sent);
  Record(prefix + "keying", "cpu_ms_per_s", usage.CpuUsPerSecond / 1000);
  Record(prefix + "keying", "wakeups_per_s", usage.WakeupsPerSecond);

  std::vector<std::int64_t> errors;
  std::int64_t drift = 0;
  int wrongLevels = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const std::int64_t error = (edges[i].Ns - edges[0].Ns) - timeline[i];
    errors.push_back(std::llabs(error));
    drift = error;
    if (edges[i].Level != (i % 2 == 0 ? 1 : 0)) ++wrongLevels;
  }
  std::vector<std::int64_t> wordGaps;
  for (int w = 1; w < o.Words; ++w) {
    const std::size_t first = static_cast<std::size_t>(w * EdgesPerParis);
    wordGaps.push_back(edges[first].Ns - edges[first - 1].Ns);
  }
  const Summary e = Summarise(errors, NsPerUs);
  const std::string key = prefix + "paris";
  Record(key, "edges", static_cast<double>(edges.size()));
  Record(key, "p50_us", e.P50);
  Record(key, "p99_us", e.P99);
  Record(key, "max_us", e.Max);
  Record(key, "drift_ms", static_cast<double>(drift) / NsPerMs);
  Record(key, "wrong_levels", wrongLevels);
  if (!wordGaps.empty())
    Record(key, "word_gap_dots", Summarise(wordGaps, static_cast<double>(dot)).P50);
  if (o.Words > 1) {
    // Whole words, from the first key-down of the first to that of the last.
    const std::int64_t span =
        edges[static_cast<std::size_t>((o.Words - 1) * EdgesPerParis)].Ns - edges[0].Ns;
    Record(key, "wpm_keyed",
           static_cast<double>(o.Wpm) * static_cast<double>((o.Words - 1) * 50 * dot) /
               static_cast<double>(span));
  }
  Record(key, "seconds", static_cast<double>(edges.back().Ns - edges[0].Ns) / NsPerSecond);
  return edges.back().Ns;
}

void MeasureRest(Daemon& d, const std::string& key, int seconds) {
  const Counters a = Read(d.Pid());
  const std::int64_t t0 = NowNs();
  SleepNs(seconds * NsPerSecond);
  const Counters b = Read(d.Pid());
  const std::int64_t t1 = NowNs();
  if (!d.Alive()) {
    Fail(d.Name() + " ended while at rest");
    return;
  }
  const CostRate u = Between(a, b, t1 - t0);
  Record(key, "cpu_us_per_s", u.CpuUsPerSecond);
  Record(key, "wakeups_per_s", u.WakeupsPerSecond);
  Record(key, "threads", b.Threads);
  Record(key, "fifo_threads", b.FifoThreads);
}

std::string WriteSettings(const fs::path& work, const Daemon& d, const Options& o, bool paddle) {
  const fs::path path = work / ("tavokd-" + std::to_string(d.Port()) + ".ini");
  std::ofstream ini(path, std::ios::binary);
  ini << "[Settings]\r\nSpeed=" << o.Wpm
      << "\r\nPTT Enabled=False\r\nPaddle Enabled=" << (paddle ? "True" : "False")
      << "\r\n[Devices]\r\nLPT1=serial:" << d.Tty()
      << "\r\nSpeaker=none\r\n[Network]\r\nEnabled=True\r\nPort=" << d.Port() << "\r\n";
  return path.string();
}

bool StartTavokd(Daemon& d, const fs::path& work, const Options& o, bool paddle, bool noWait) {
  const std::string settings = WriteSettings(work, d, o, paddle);
  return d.Start({o.Tavokd, "--settings", settings}, o.Shim, noWait, 0);
}

// tavokd at rest with the paddle on, started for it.
void MeasurePaddleRest(const fs::path& work, const std::string& key, bool noWait,
                       const Options& o) {
  Daemon d("tavokd (paddle on)", work);
  if (!StartTavokd(d, work, o, true, noWait)) return;
  SleepNs(NsPerSecond);
  MeasureRest(d, key, o.RestSeconds);
}

void MeasureLoad(bool busy, const fs::path& work, const Options& o) {
  const std::string load = busy ? "busy" : "idle";
  std::fprintf(stderr, "daemon_bench: %s, load average %s\n", busy ? "every core busy" : "idle",
               LoadAverage().c_str());
  Record(load, "loadavg_1min", std::strtod(LoadAverage().c_str(), nullptr));
  std::optional<BusyCores> spinning;
  if (busy) spinning.emplace();

  std::optional<Daemon> cw;
  if (!o.Cwdaemon.empty()) {
    cw.emplace("cwdaemon", work);
    // cwdaemon opens "/dev/" followed by the name it is given.
    const std::string name = cw->Tty().substr(5);
    if (cw->Start({o.Cwdaemon, "-n", "-x", "n", "-d", name, "-p", std::to_string(cw->Port()), "-s",
                   std::to_string(o.Wpm), "-y", "n"},
                  o.Shim, false, RealTimePriority)) {
      MeasureFirstKeyDown(*cw, load + "/cwdaemon/first_key_down", o);
    } else {
      cw.reset();
    }
  }

  std::optional<Daemon> tv;
  tv.emplace("tavokd", work);
  if (StartTavokd(*tv, work, o, false, false)) {
    MeasureFirstKeyDown(*tv, load + "/tavokd/first_key_down", o);
  } else {
    tv.reset();
  }
  const std::vector<std::int64_t> tvTimeline = EngineTimeline(Words(o.Words), o.Wpm);
  if (tv && tvTimeline.size() != static_cast<std::size_t>(EdgesPerParis * o.Words)) {
    Fail("the engine keys " + std::to_string(tvTimeline.size()) + " edges for the text, not " +
         std::to_string(EdgesPerParis * o.Words));
    tv.reset();
  }
  const std::vector<std::int64_t> cwTimeline = LibcwTimeline(o.Words, o.Wpm);
  std::int64_t cwLast = 0;
  std::int64_t tvLast = 0;
  for (int round = 0; round < o.Rounds; ++round) {
    const std::string r = "/round" + std::to_string(round) + "/";
    if (cw) cwLast = MeasureKeying(*cw, load + "/cwdaemon" + r, cwTimeline, o);
    if (tv) tvLast = MeasureKeying(*tv, load + "/tavokd" + r, tvTimeline, o);
  }
  for (const char* program : {"/cwdaemon/", "/tavokd/"}) {
    for (const char* figure : {"keying", "paris"}) {
      RecordMedianOfRounds(load + program, figure, o.Rounds);
    }
  }

  MeasurePaddleRest(work, load + "/tavokd/rest_paddle_wait", false, o);
  MeasurePaddleRest(work, load + "/tavokd/rest_paddle_poll", true, o);

  if (cw && cw->Alive()) {
    SleepUntil(std::max(cwLast, NowNs() - CwdaemonQuietSeconds * NsPerSecond) +
               CwdaemonQuietSeconds * NsPerSecond);
    MeasureRest(*cw, load + "/cwdaemon/rest", o.RestSeconds);
    cw->Stop();
  }
  if (tv && tv->Alive()) {
    // The same while after its keying as cwdaemon had.
    if (tvLast != 0) SleepUntil(tvLast + CwdaemonQuietSeconds * NsPerSecond);
    MeasureRest(*tv, load + "/tavokd/rest", o.RestSeconds);
  }
}

// --- The tables ----------------------------------------------------------------

std::optional<double> Value(const std::string& key, const std::string& field) {
  const auto k = figures.find(key);
  if (k == figures.end()) return std::nullopt;
  const auto f = k->second.find(field);
  if (f == k->second.end()) return std::nullopt;
  return f->second;
}

std::string Cell(std::optional<double> v, int decimals) {
  if (!v) return "–";
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, *v);
  // A value that rounds to zero shows no sign.
  if (text[0] == '-' && std::strspn(text + 1, "0.") == std::strlen(text + 1)) return text + 1;
  return text;
}

// tavokd / cwdaemon, by size; "–" where either is missing or cwdaemon's is 0.
std::string Ratio(std::optional<double> tavokd, std::optional<double> cwdaemon) {
  if (!tavokd || !cwdaemon || std::fabs(*cwdaemon) < 1e-9) return "–";
  const double r = std::fabs(*tavokd) / std::fabs(*cwdaemon);
  if (r == 0) return "0";
  // Two significant digits.
  const int decimals = std::max(0, 1 - static_cast<int>(std::floor(std::log10(r))));
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, r);
  return text;
}

void PrintTable(bool busy, const Options& o) {
  const std::string load = busy ? "busy" : "idle";
  std::printf("| %s | tavokd | cwdaemon | tavokd / cwdaemon |\n|---|---|---|---|\n",
              busy ? "every core busy" : "idle");
  struct Line {
    const char* Title;
    const char* Figure;  // key under load/program/
    const char* Field;
    int Decimals;
    bool TavokdOnly = false;
  };
  const std::string text = std::to_string(o.Words) + " × PARIS at " + std::to_string(o.Wpm) +
                           " WPM, keyed " + std::to_string(o.Rounds) +
                           (o.Rounds == 1 ? " time" : " times, in turn,") +
                           " by each daemon (keying figures: the median)";
  const std::vector<Line> lines = {
      {"datagram sent → first key-down, median (µs)", "first_key_down", "p50_us", 0},
      {"datagram sent → first key-down, p99 (µs)", "first_key_down", "p99_us", 0},
      {"edge error, median (µs)", "paris", "p50_us", 0},
      {"edge error, p99 (µs)", "paris", "p99_us", 0},
      {"edge error, max (µs)", "paris", "max_us", 0},
      {"drift: error of the last edge (ms)", "paris", "drift_ms", 2},
      {"word gap as keyed (dots)", "paris", "word_gap_dots", 2},
      {"speed as keyed, by PARIS (WPM)", "paris", "wpm_keyed", 2},
      {"CPU while keying (ms/s)", "keying", "cpu_ms_per_s", 2},
      {"wake-ups while keying (/s)", "keying", "wakeups_per_s", 0},
      {"CPU at rest, paddle off (µs/s)", "rest", "cpu_us_per_s", 1},
      {"wake-ups at rest, paddle off (/s)", "rest", "wakeups_per_s", 1},
      {"CPU at rest, paddle on, port signals changes (µs/s)", "rest_paddle_wait", "cpu_us_per_s", 0,
       true},
      {"wake-ups at rest, paddle on, port signals changes (/s)", "rest_paddle_wait",
       "wakeups_per_s", 1, true},
      {"CPU at rest, paddle on, port polled (µs/s)", "rest_paddle_poll", "cpu_us_per_s", 0, true},
      {"wake-ups at rest, paddle on, port polled (/s)", "rest_paddle_poll", "wakeups_per_s", 1,
       true},
  };
  for (const Line& l : lines) {
    const auto t = Value(load + "/tavokd/" + l.Figure, l.Field);
    const auto c = l.TavokdOnly ? std::nullopt : Value(load + "/cwdaemon/" + l.Figure, l.Field);
    std::printf("| %s | %s | %s | %s |\n", l.Title, Cell(t, l.Decimals).c_str(),
                l.TavokdOnly ? "(no paddle)" : Cell(c, l.Decimals).c_str(), Ratio(t, c).c_str());
  }
  const auto fifo = [&](const char* program) {
    const std::string key = load + "/" + program + "/rest";
    return Cell(Value(key, "fifo_threads"), 0) + " of " + Cell(Value(key, "threads"), 0);
  };
  std::printf(
      "\n%s; load average %s at the start. Threads at SCHED_FIFO: tavokd %s, cwdaemon %s.\n\n",
      text.c_str(), Cell(Value(load, "loadavg_1min"), 2).c_str(), fifo("tavokd").c_str(),
      fifo("cwdaemon").c_str());
}

[[noreturn]] void Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--tavokd PATH] [--shim PATH] [--cwdaemon PATH|none] [--words 2..42] "
               "[--samples 1..1000] [--rounds 1..20] [--rest 1..600] [--wpm 5..60] "
               "[--load idle|busy|both] "
               "[--tsv]\n",
               program);
  std::exit(2);
}

int WholeArg(const char* program, const std::string& name, const std::string& text, int low,
             int high) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "%s must be between %d and %d\n", name.c_str(), low, high);
    Usage(program);
  }
  return static_cast<int>(value);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--tsv") {
      o.Tsv = true;
      continue;
    }
    if (i + 1 == argc) Usage(argv[0]);
    const std::string value = argv[++i];
    if (arg == "--tavokd") {
      o.Tavokd = value;
    } else if (arg == "--shim") {
      o.Shim = value;
    } else if (arg == "--cwdaemon") {
      o.Cwdaemon = value;
    } else if (arg == "--words") {
      // One datagram holds 255 characters: 42 words.
      o.Words = WholeArg(argv[0], arg, value, 2, 42);
    } else if (arg == "--samples") {
      o.Samples = WholeArg(argv[0], arg, value, 1, 1000);
    } else if (arg == "--rounds") {
      o.Rounds = WholeArg(argv[0], arg, value, 1, 20);
    } else if (arg == "--rest") {
      o.RestSeconds = WholeArg(argv[0], arg, value, 1, 600);
    } else if (arg == "--wpm") {
      o.Wpm = static_cast<std::uint16_t>(WholeArg(argv[0], arg, value, 5, 60));
    } else if (arg == "--load") {
      if (value == "idle") {
        o.Loads = {false};
      } else if (value == "busy") {
        o.Loads = {true};
      } else if (value != "both") {
        Usage(argv[0]);
      }
    } else {
      Usage(argv[0]);
    }
  }
  if (o.Cwdaemon == "none") o.Cwdaemon.clear();
  if (!o.Cwdaemon.empty() && access(o.Cwdaemon.c_str(), X_OK) != 0) {
    Fail(o.Cwdaemon + ": " + std::strerror(errno) + "; measuring tavokd alone (bench/run installs" +
         " Debian's cwdaemon)");
    o.Cwdaemon.clear();
  }
  // The shim is loaded by path into other programs: make it absolute.
  o.Shim = fs::absolute(o.Shim).string();
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  signal(SIGPIPE, SIG_IGN);
  // The sender's stamps must not wait behind the spinning threads: it runs
  // at SCHED_FIFO 1 when allowed, below both daemons' real-time threads.
  sched_param fifo{};
  fifo.sched_priority = 1;
  sched_setscheduler(0, SCHED_FIFO, &fifo);

  char pattern[] = "/tmp/daemon_bench.XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("daemon_bench: mkdtemp");
    return 1;
  }
  const fs::path work = pattern;
  for (const bool busy : options.Loads) MeasureLoad(busy, work, options);
  std::error_code ignored;
  fs::remove_all(work, ignored);

  if (options.Tsv) {
    for (const auto& [key, fields] : figures)
      for (const auto& [field, value] : fields)
        std::printf("%s\t%s\t%.6g\n", key.c_str(), field.c_str(), value);
  } else {
    for (const bool busy : options.Loads) PrintTable(busy, options);
  }
  return anyFailure ? 1 : 0;
}
