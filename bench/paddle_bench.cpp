// The paddle in real time: the engine on the real PeriodicTimer, polled by
// the real TPaddleThread, with LPT1 a register device owned here (or, with
// --port serial, a parallel port on the serial backend over a stand-in
// kernel whose TIOCMIWAIT blocks until the bench changes CTS, so the
// paddle thread waits at rest as it does on a USB adapter that signals
// modem-line changes).
//  - the keyer at rest, its timer parked: CPU time and wake-ups per second
//    of the process with the paddle off, then of the paddle thread and of
//    the process with the paddle on; for scale, a bare thread doing nothing
//    but the same 2 ms sleeps, and the cost of one PaddlePoll;
//  - from a contact closing at rest to the key line going down, over many
//    closures at random phases of the 2 ms poll. The closing is stamped
//    (CLOCK_MONOTONIC) just before the status register changes, the key
//    line inside the device's write.
// Prints one table; --tsv prints the same figures as "key<TAB>field<TAB>value"
// lines instead, for bench/run to take medians over runs.
//
// Usage: paddle_bench [--closures N] [--wpm N] [--seconds N] [--port register|serial] [--tsv]
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/io_space.h"
#include "devices/parallel_port.h"
#include "devices/serial_port.h"
#include "devices/sys_calls.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"
#include "keyer/paddle.h"
#include "platform/periodic_timer.h"
#include "platform/pi_mutex.h"

namespace {

constexpr std::int64_t NsPerUs = 1000;
constexpr std::int64_t NsPerSecond = 1'000'000'000;
constexpr std::uint16_t Lpt1 = 0x378;
constexpr std::uint8_t StatusOpen = 0xFF;
constexpr std::uint8_t StatusDitClosed = (StatusOpen & ~PaddleContactMask) | PaddleDitClosed;

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * NsPerSecond + ts.tv_nsec;
}

void SleepUs(std::int64_t us) {
  std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// What the measurements drive and read: the contacts, and every key-down
// stamped into preallocated storage (a line change runs under the engine
// lock, where nothing allocates); contact reads are counted, one per poll.
class BenchPort {
 public:
  virtual ~BenchPort() = default;
  virtual void SetStatus(std::uint8_t status) = 0;
  virtual std::size_t Downs() const = 0;
  virtual std::int64_t DownAt(std::size_t i) const = 0;
  virtual std::uint64_t Polls() const = 0;
};

// LPT1 as a register device: the status register reads the contacts.
class PaddlePort final : public IoDevice, public BenchPort {
 public:
  std::uint8_t In(std::uint16_t offset) override {
    if (offset != 1) return regs_[offset];
    polls_.fetch_add(1, std::memory_order_relaxed);
    return status_.load(std::memory_order_acquire);
  }
  void Out(std::uint16_t offset, std::uint8_t value) override {
    const bool down = offset == 2 && (value & 1) != 0 && (regs_[2] & 1) == 0;
    regs_[offset] = value;
    if (!down) return;
    const std::size_t n = downs_.load(std::memory_order_relaxed);
    if (n < downAt_.size()) downAt_[n] = NowNs();
    downs_.store(n + 1, std::memory_order_release);
  }
  void ReleaseLines() noexcept override {}

  void SetStatus(std::uint8_t status) override { status_.store(status, std::memory_order_release); }
  std::size_t Downs() const override { return downs_.load(std::memory_order_acquire); }
  std::int64_t DownAt(std::size_t i) const override { return downAt_[i]; }
  std::uint64_t Polls() const override { return polls_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint8_t> status_{StatusOpen};
  std::uint8_t regs_[3] = {};
  std::array<std::int64_t, 1 << 16> downAt_{};
  std::atomic<std::size_t> downs_{0};
  std::atomic<std::uint64_t> polls_{0};
};

// A serial adapter's modem lines as the kernel shows them: DTR keys (its
// rises are stamped), CTS is the dit contact, each CTS change is counted
// (TIOCGICOUNT) and ends a TIOCMIWAIT in progress, which blocks in a real
// read of a pipe that SetStatus writes to, so the timeout's and the wake's
// signal end it as they end the kernel's.
class SerialKernel final : public SysCalls, public BenchPort {
 public:
  SerialKernel() {
    if (::pipe2(changes_, O_CLOEXEC) != 0) std::abort();
  }
  ~SerialKernel() override {
    ::close(changes_[0]);
    ::close(changes_[1]);
  }

  int Open(const char*, int) noexcept override { return 3; }
  int Close(int) noexcept override { return 0; }
  int DeviceNumber(const char*, unsigned&, unsigned&) noexcept override { return -ENODEV; }
  int Ioperm(std::uint16_t, std::uint16_t, bool) noexcept override { return -ENOSYS; }
  std::uint8_t Inb(std::uint16_t) noexcept override { return 0xFF; }
  void Outb(std::uint8_t, std::uint16_t) noexcept override {}

  int Ioctl(int, unsigned long request, void* arg) noexcept override {
    switch (request) {
      case TIOCMBIS:
        if ((*static_cast<int*>(arg) & TIOCM_DTR) != 0 && !dtr_) {
          dtr_ = true;
          const std::size_t n = downs_.load(std::memory_order_relaxed);
          if (n < downAt_.size()) downAt_[n] = NowNs();
          downs_.store(n + 1, std::memory_order_release);
        }
        return 0;
      case TIOCMBIC:
        if ((*static_cast<int*>(arg) & TIOCM_DTR) != 0) dtr_ = false;
        return 0;
      case TIOCMGET:
        polls_.fetch_add(1, std::memory_order_relaxed);
        *static_cast<int*>(arg) = cts_.load(std::memory_order_acquire) ? TIOCM_CTS : 0;
        return 0;
      case TIOCGICOUNT: {
        auto* counts = static_cast<serial_icounter_struct*>(arg);
        *counts = {};
        counts->cts = ctsChanges_.load(std::memory_order_acquire);
        return 0;
      }
      case TIOCMIWAIT: {
        // As the kernel's: a change after the call starts ends it; earlier
        // ones (bytes left in the pipe) do not.
        const int start = ctsChanges_.load(std::memory_order_acquire);
        while (ctsChanges_.load(std::memory_order_acquire) == start) {
          char byte;
          if (::read(changes_[0], &byte, 1) != 1) return -errno;
        }
        return 0;
      }
      default:
        return 0;  // TIOCEXCL, TIOCNXCL
    }
  }

  void SetStatus(std::uint8_t status) override {
    const bool closed = (status & PaddleDitClosed) == 0 || (status & PaddleDahClosed) == 0;
    if (cts_.exchange(closed, std::memory_order_acq_rel) == closed) return;
    ctsChanges_.fetch_add(1, std::memory_order_acq_rel);
    if (::write(changes_[1], "c", 1) != 1) std::abort();
  }
  std::size_t Downs() const override { return downs_.load(std::memory_order_acquire); }
  std::int64_t DownAt(std::size_t i) const override { return downAt_[i]; }
  std::uint64_t Polls() const override { return polls_.load(std::memory_order_relaxed); }

 private:
  int changes_[2] = {-1, -1};
  bool dtr_ = false;  // under the engine lock
  std::atomic<bool> cts_{false};
  std::atomic<int> ctsChanges_{0};
  std::array<std::int64_t, 1 << 16> downAt_{};
  std::atomic<std::size_t> downs_{0};
  std::atomic<std::uint64_t> polls_{0};
};

struct Summary {
  std::size_t Count = 0;
  double P50 = 0, P99 = 0, Max = 0;
};

// Nearest-rank percentiles, in microseconds.
Summary Summarise(std::vector<std::int64_t> ns) {
  Summary s;
  s.Count = ns.size();
  if (ns.empty()) return s;
  std::sort(ns.begin(), ns.end());
  const auto rank = [&](double p) {
    const auto i = std::min(ns.size() - 1, static_cast<std::size_t>(p * double(ns.size())));
    return static_cast<double>(ns[i]) / NsPerUs;
  };
  s.P50 = rank(0.50);
  s.P99 = rank(0.99);
  s.Max = static_cast<double>(ns.back()) / NsPerUs;
  return s;
}

bool tsvOutput = false;
const char* keyPrefix = "";  // "serial_" with --port serial

// One figure of the --tsv output.
void Figure(const char* key, const char* field, double value) {
  if (tsvOutput) std::printf("%s%s\t%s\t%.6g\n", keyPrefix, key, field, value);
}

void PrintRow(const char* name, const Summary& s, const std::string& notes) {
  if (tsvOutput) return;
  std::printf("%-46s %6zu %9.1f %9.1f %9.1f  %s\n", name, s.Count, s.P50, s.P99, s.Max,
              notes.c_str());
}

void PrintValueRow(const char* name, const std::string& notes) {
  if (tsvOutput) return;
  std::printf("%-46s %6s %9s %9s %9s  %s\n", name, "", "", "", "", notes.c_str());
}

std::string Format(const char* format, double a = 0, double b = 0, double c = 0, double d = 0) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

// CPU time and voluntary context switches (each one a sleep, so a wake-up).
struct Usage {
  std::int64_t CpuNs = 0;
  std::int64_t Wakeups = 0;
};

Usage ProcessUsage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto ns = [](const timeval& t) { return t.tv_sec * NsPerSecond + t.tv_usec * NsPerUs; };
  return {ns(u.ru_utime) + ns(u.ru_stime), u.ru_nvcsw};
}

// One thread's figures from /proc: schedstat's first field is its time on a
// CPU in ns.
Usage ThreadUsage(pid_t tid) {
  const std::string dir = "/proc/self/task/" + std::to_string(tid) + "/";
  Usage u;
  std::ifstream(dir + "schedstat") >> u.CpuNs;
  std::ifstream status(dir + "status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) u.Wakeups = std::atoll(line.c_str() + 24);
  }
  return u;
}

std::set<pid_t> Tasks() {
  std::set<pid_t> tids;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    tids.insert(static_cast<pid_t>(std::atoi(entry.path().filename().c_str())));
  }
  return tids;
}

// The thread that start() brings into the process.
template <class Start>
pid_t NewThread(Start start) {
  const std::set<pid_t> before = Tasks();
  start();
  for (;;) {
    for (pid_t tid : Tasks()) {
      if (before.count(tid) == 0) return tid;
    }
    SleepUs(100);
  }
}

// CPU time and wake-ups per second between two readings, as figures under key.
void UsageFigures(const char* key, const Usage& before, const Usage& after, int seconds) {
  Figure(key, "cpu_us_per_s", static_cast<double>(after.CpuNs - before.CpuNs) / NsPerUs / seconds);
  Figure(key, "wakeups_per_s", static_cast<double>(after.Wakeups - before.Wakeups) / seconds);
}

void PrintThreadRow(const char* name, const Usage& before, const Usage& after, int seconds,
                    const std::string& more) {
  PrintValueRow(name, Format("CPU %.1f us/s, %.1f wake-ups/s",
                             static_cast<double>(after.CpuNs - before.CpuNs) / NsPerUs / seconds,
                             static_cast<double>(after.Wakeups - before.Wakeups) / seconds) +
                          more);
}

// The engine as the keyer runs it: the real tick, parking at rest, behind
// the priority-inheritance lock.
class Engine {
 public:
  Engine(std::uint16_t wpm, bool serial) : serial_(serial) {
    ResetKeyerState();
    if (serial_) {
      serialPort_.SetBackend(std::move(SerialBackend::Open(kernel_, "/dev/ttyBENCH").Device));
      io_.Map(Lpt1, 3, &serialPort_);
    } else {
      io_.Map(Lpt1, 3, &registers_);
    }
    SetKeyerPlatform({&io_, &Timer, &lock_});
    KeyerInit(1);
    SetWPM(wpm);
  }
  ~Engine() {
    KeyerClose();
    PaddleClose();
    SetKeyerPlatform({});
    ResetKeyerState();
  }
  // Waits until the timer has parked more than parks times.
  void WaitForParkAfter(std::uint64_t parks) const {
    while (Timer.Read().Parks <= parks) SleepUs(1000);
  }

  BenchPort& Port() { return serial_ ? static_cast<BenchPort&>(kernel_) : registers_; }
  bool Serial() const { return serial_; }

  PeriodicTimer Timer;

 private:
  bool serial_;
  PaddlePort registers_;
  SerialKernel kernel_;
  ParallelPort serialPort_;  // after the kernel: it closes its backend there
  PiMutex lock_;
  IoSpace io_;
};

void MeasureRest(Engine& engine, int seconds) {
  engine.WaitForParkAfter(0);
  SleepUs(500'000);
  const Usage before = ProcessUsage();
  SleepUs(seconds * 1'000'000LL);
  const Usage after = ProcessUsage();
  UsageFigures("rest/paddle_off", before, after, seconds);
  PrintValueRow("at rest, paddle off: process",
                Format("CPU %.1f us/s, %.1f wake-ups/s over %.0f s",
                       static_cast<double>(after.CpuNs - before.CpuNs) / NsPerUs / seconds,
                       static_cast<double>(after.Wakeups - before.Wakeups) / seconds, seconds));

  {
    std::atomic<bool> stop{false};
    std::thread sleeper;
    const pid_t tid = NewThread([&] {
      sleeper = std::thread([&] {
        while (!stop.load(std::memory_order_relaxed)) SleepUs(2000);
      });
    });
    SleepUs(500'000);
    const Usage threadBefore = ThreadUsage(tid);
    SleepUs(seconds * 1'000'000LL);
    const Usage threadAfter = ThreadUsage(tid);
    UsageFigures("bare_thread", threadBefore, threadAfter, seconds);
    PrintThreadRow("bare thread sleeping 2 ms in a loop", threadBefore, threadAfter, seconds, "");
    stop = true;
    sleeper.join();
  }

  SetPaddlePort(Lpt1 + 1);
  const pid_t paddle = NewThread(StartPaddleThread);
  SleepUs(500'000);
  const Usage processBefore = ProcessUsage();
  const Usage threadBefore = ThreadUsage(paddle);
  const std::uint64_t pollsBefore = engine.Port().Polls();
  const std::uint64_t parksBefore = engine.Timer.Read().Parks;
  const std::uint64_t ticksBefore = engine.Timer.Read().Ticks;
  SleepUs(seconds * 1'000'000LL);
  const Usage threadAfter = ThreadUsage(paddle);
  const Usage processAfter = ProcessUsage();
  const double polls = static_cast<double>(engine.Port().Polls() - pollsBefore) / seconds;
  UsageFigures("rest/paddle_thread", threadBefore, threadAfter, seconds);
  Figure("rest/paddle_thread", "polls_per_s", polls);
  UsageFigures("rest/paddle_on", processBefore, processAfter, seconds);
  Figure("rest/paddle_on", "ticks", static_cast<double>(engine.Timer.Read().Ticks - ticksBefore));
  PrintThreadRow("at rest, paddle on: paddle thread", threadBefore, threadAfter, seconds,
                 Format(", %.1f polls/s", polls));
  PrintValueRow(
      "at rest, paddle on: process",
      Format("CPU %.1f us/s, %.1f wake-ups/s; timer %.0f parks, %.0f ticks",
             static_cast<double>(processAfter.CpuNs - processBefore.CpuNs) / NsPerUs / seconds,
             static_cast<double>(processAfter.Wakeups - processBefore.Wakeups) / seconds,
             static_cast<double>(engine.Timer.Read().Parks - parksBefore),
             static_cast<double>(engine.Timer.Read().Ticks - ticksBefore)));
}

// PaddlePoll called in a loop on this thread, at rest with the contacts
// open; the paddle thread goes on polling beside it.
void MeasurePollCost() {
  constexpr int Calls = 1'000'000;
  const std::int64_t start = NowNs();
  for (int i = 0; i < Calls; ++i) PaddlePoll();
  const double ns = static_cast<double>(NowNs() - start) / Calls;
  Figure("poll_call", "ns", ns);
  PrintValueRow("PaddlePoll at rest, contacts open", Format("%.1f ns per call", ns));
}

// Each closure at rest: close the dit contact at a random moment, open it
// once the key is down (long before the dit and its gap end, so one dit is
// keyed), and wait for the run to end and the timer to park.
void MeasureClosures(Engine& engine, int closures) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> phaseUs(0, 4000);
  std::vector<std::int64_t> delays;
  int extraDits = 0;
  for (int i = 0; i < closures; ++i) {
    const std::uint64_t parks = engine.Timer.Read().Parks;
    SleepUs(phaseUs(random));
    const std::size_t downs = engine.Port().Downs();
    const std::int64_t closedAt = NowNs();
    engine.Port().SetStatus(StatusDitClosed);
    while (engine.Port().Downs() == downs) SleepUs(100);
    engine.Port().SetStatus(StatusOpen);
    delays.push_back(engine.Port().DownAt(downs) - closedAt);
    engine.WaitForParkAfter(parks);
    extraDits += static_cast<int>(engine.Port().Downs() - downs - 1);
  }
  const Summary s = Summarise(delays);
  Figure("contact_to_key_down", "n", static_cast<double>(s.Count));
  Figure("contact_to_key_down", "p50", s.P50);
  Figure("contact_to_key_down", "p99", s.P99);
  Figure("contact_to_key_down", "max", s.Max);
  Figure("contact_to_key_down", "extra_dits", extraDits);
  Figure("contact_to_key_down", "real_time", engine.Timer.RealTime() ? 1 : 0);
  PrintRow("contact closed at rest to key down (us)", s,
           Format("%.0f extra dits; timer ", extraDits) +
               (engine.Timer.RealTime() ? "SCHED_FIFO" : "at normal priority"));
}

int ParseArg(int argc, char** argv, const char* name, int fallback, int low, int high) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], name) != 0) continue;
    const int value = std::atoi(argv[i + 1]);
    if (value < low || value > high) {
      std::fprintf(stderr, "%s must be between %d and %d\n", name, low, high);
      std::exit(2);
    }
    return value;
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  // --tsv is a flag; every other option takes a value.
  std::vector<char*> args(argv, argv + argc);
  const auto tsv = std::find_if(args.begin() + 1, args.end(),
                                [](const char* a) { return std::strcmp(a, "--tsv") == 0; });
  if (tsv != args.end()) {
    tsvOutput = true;
    args.erase(tsv);
  }
  argc = static_cast<int>(args.size());
  argv = args.data();
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 >= argc ||
        (std::strcmp(argv[i], "--closures") != 0 && std::strcmp(argv[i], "--wpm") != 0 &&
         std::strcmp(argv[i], "--seconds") != 0 && std::strcmp(argv[i], "--port") != 0) ||
        (std::strcmp(argv[i], "--port") == 0 && std::strcmp(argv[i + 1], "register") != 0 &&
         std::strcmp(argv[i + 1], "serial") != 0)) {
      std::fprintf(stderr,
                   "usage: %s [--closures 1..60000] [--wpm 1..60] [--seconds 1..600] "
                   "[--port register|serial] [--tsv]\n",
                   argv[0]);
      return 2;
    }
    if (std::strcmp(argv[i], "--port") == 0 && std::strcmp(argv[i + 1], "serial") == 0) {
      keyPrefix = "serial_";
    }
  }
  const bool serial = *keyPrefix != '\0';
  const int closures = ParseArg(argc, argv, "--closures", 1000, 1, 60000);
  const auto wpm = static_cast<std::uint16_t>(ParseArg(argc, argv, "--wpm", 60, 1, 60));
  const int seconds = ParseArg(argc, argv, "--seconds", 10, 1, 600);

  if (!tsvOutput) {
    std::printf("Tavok paddle benchmark: %u CPUs, %d closures at %u WPM, LPT1 %s\n\n",
                std::thread::hardware_concurrency(), closures, wpm,
                serial ? "on a serial port that signals changes" : "a register device");
    std::printf("%-46s %6s %9s %9s %9s  %s\n", "measure", "n", "p50", "p99", "max", "notes");
  }
  Engine engine(wpm, serial);
  MeasureRest(engine, seconds);
  MeasurePollCost();
  MeasureClosures(engine, closures);
  return 0;
}
