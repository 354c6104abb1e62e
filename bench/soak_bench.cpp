// A CQ call repeated in real time for a long stretch (an hour by default) on
// the simulated LPT1 bound with a log file, exactly as an operator would run
// the keyer without a radio. Afterwards every key-line edge of the log is
// compared with the tick the sequencer's timing gives it (the same call run
// on a manual clock), and the timer's late, missed and dropped ticks over the
// whole run are reported.
//
// Usage: soak_bench [--seconds N] [--wpm N] [--log PATH]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/io_space.h"
#include "core/manual_timer.h"
#include "devices/device_set.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"
#include "keyer/text_queue.h"
#include "platform/periodic_timer.h"
#include "platform/pi_mutex.h"

namespace {

constexpr const char* CqText = "CQ CQ DE TAVOK TAVOK K";
constexpr double LoopIntervalSeconds = 2.0;

// The key line of LPT1 on the manual clock: the tick of every change.
class KeyTicks : public IoDevice {
 public:
  explicit KeyTicks(const ManualTimer& clock) : clock_(clock) {}
  std::uint8_t In(std::uint16_t offset) override { return regs_[offset]; }
  void Out(std::uint16_t offset, std::uint8_t value) override {
    regs_[offset] = value;
    if (offset != 2 || (value & 1) == level_) return;
    level_ = value & 1;
    Ticks.push_back(static_cast<std::int64_t>(clock_.Now()));
  }
  void ReleaseLines() noexcept override {}
  std::vector<std::int64_t> Ticks;

 private:
  const ManualTimer& clock_;
  std::uint8_t regs_[3] = {};
  int level_ = 0;
};

void Configure(std::uint16_t wpm) {
  SetWPM(wpm);
  SetLoopMax(65535);
  SetLoopInterval(LoopIntervalSeconds);
}

std::vector<std::int64_t> IdealEdges(std::uint16_t wpm, std::int64_t ticks) {
  ResetKeyerState();
  ManualTimer clock;
  IoSpace io;
  KeyTicks lpt1(clock);
  io.Map(DeviceSet::Lpt1Base, 3, &lpt1);
  SetKeyerPlatform({&io, &clock, nullptr});
  KeyerInit(1);
  Configure(wpm);
  SendCQ(CqText);
  clock.Step(static_cast<std::uint64_t>(ticks));
  KeyerClose();
  SetKeyerPlatform({});
  ResetKeyerState();
  return lpt1.Ticks;
}

// Key-line changes of the log, in microseconds.
std::vector<std::int64_t> LoggedKeyEdges(const std::string& path) {
  std::vector<std::int64_t> edges;
  std::ifstream log(path);
  std::string line;
  int level = 0;
  while (std::getline(log, line)) {
    long long us = 0;
    char name[8] = {};
    int value = 0;
    if (std::sscanf(line.c_str(), "%lld,%7[a-z],%d", &us, name, &value) != 3) continue;
    if (std::strcmp(name, "key") != 0 || value == level) continue;
    level = value;
    edges.push_back(us);
  }
  return edges;
}

std::int64_t NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

double Percentile(std::vector<std::int64_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size()));
  return static_cast<double>(v[std::min(i, v.size() - 1)]);
}

int Arg(int argc, char** argv, const char* name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = Arg(argc, argv, "--seconds", 3600);
  const int wpm = Arg(argc, argv, "--wpm", 25);
  std::string logPath = "/tmp/tavok-soak.csv";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--log") == 0) logPath = argv[i + 1];
  if (seconds < 1 || wpm < 1 || wpm > 60) {
    std::fprintf(stderr, "usage: %s [--seconds N] [--wpm 1..60] [--log PATH]\n", argv[0]);
    return 2;
  }
  std::remove(logPath.c_str());

  PeriodicTimer::Counters counters;
  bool realTime = false;
  std::int64_t stopUs = 0;  // KeyerClose's own key-up is no keyed element
  {
    ResetKeyerState();
    IoSpace io;
    PiMutex lock;
    DeviceEnvironment environment;
    environment.Lock = &lock;
    DeviceSet devices(io, DeviceSet::Lpt1Base, DeviceSet::Lpt2Base, std::move(environment));
    devices.Bind(DeviceSlot::Lpt1, "sim:" + logPath);
    devices.Bind(DeviceSlot::Speaker, "none");
    if (!devices.Status(DeviceSlot::Lpt1).Error.empty()) {
      std::fprintf(stderr, "%s\n", devices.Status(DeviceSlot::Lpt1).Error.c_str());
      return 1;
    }
    PeriodicTimer timer;
    SetKeyerPlatform({&io, &timer, &lock});
    KeyerInit(1);
    Configure(static_cast<std::uint16_t>(wpm));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SendCQ(CqText);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    counters = timer.Read();
    realTime = timer.RealTime();
    stopUs = NowUs();
    KeyerClose();
    SetKeyerPlatform({});
    ResetKeyerState();
  }

  std::vector<std::int64_t> real = LoggedKeyEdges(logPath);
  std::erase_if(real, [&](std::int64_t us) { return us >= stopUs; });
  // The manual run covers a little more than the real one; compare the
  // edges both have.
  const std::vector<std::int64_t> ideal =
      IdealEdges(static_cast<std::uint16_t>(wpm), static_cast<std::int64_t>(seconds) * 1000 + 5000);
  const std::size_t n = std::min(real.size(), ideal.size());
  std::vector<std::int64_t> errors;
  std::int64_t drift = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t error = (real[i] - real[0]) - (ideal[i] - ideal[0]) * 1000;
    errors.push_back(std::llabs(error));
    drift = error;
  }
  std::printf("Tavok soak: CQ \"%s\" at %d WPM, loop interval %.0f s, %d s of real time, %s\n",
              CqText, wpm, LoopIntervalSeconds, seconds,
              realTime ? "SCHED_FIFO" : "normal priority");
  std::printf("key edges logged %zu, compared %zu\n", real.size(), n);
  std::printf("edge error (us): p50 %.0f, p99 %.0f, p99.9 %.0f, max %.0f; drift %+lld us\n",
              Percentile(errors, 0.5), Percentile(errors, 0.99), Percentile(errors, 0.999),
              Percentile(errors, 1.0), static_cast<long long>(drift));
  std::printf("ticks %llu: late %llu, missed %llu, dropped %llu, parks %llu\n",
              static_cast<unsigned long long>(counters.Ticks),
              static_cast<unsigned long long>(counters.LateTicks),
              static_cast<unsigned long long>(counters.MissedTicks),
              static_cast<unsigned long long>(counters.DroppedTicks),
              static_cast<unsigned long long>(counters.Parks));
  return 0;
}
