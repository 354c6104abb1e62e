// What the devices cost the engine: one PortOut at rest (the key-up write
// the sequencer makes every tick) for each keying backend, one line change
// on the simulated port with and without its log, and the side tone's
// latency from a gate change to the sample at the device.
//
// Build in a -DTAVOK_BENCH=ON tree (bench/run configures build-bench):
//   cmake --build build-bench --target device_bench
//   build-bench/bench/device_bench --benchmark_repetitions=9
//     --benchmark_report_aggregates_only=true
// and read the medians. ppdev, serial and direct I/O run on the fake
// kernel; at rest they make no call, so their cost is the port's own.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/io_space.h"
#include "devices/alsa_tone_sink.h"
#include "devices/direct_port.h"
#include "devices/parallel_port.h"
#include "devices/ppdev_port.h"
#include "devices/serial_port.h"
#include "devices/sim_port.h"
#include "fake_sys_calls.h"
#include "keyer/engine.h"
#include "keyer/keyer_state.h"
#include "keyer/port_output.h"

namespace {

constexpr std::uint16_t KeyPort = 0x37A;

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

std::string LogPath() {
  return "/tmp/tavok_device_bench_" + std::to_string(::getpid()) + ".csv";
}

enum Backend { Sim, SimLog, Ppdev, Serial, Direct };

std::unique_ptr<PortBackend> OpenBackend(Backend backend, FakeSysCalls& fake) {
  switch (backend) {
    case Sim:
      return std::move(SimulatedBackend::Open({}).Device);
    case SimLog:
      return std::move(SimulatedBackend::Open(SimOptions{LogPath()}).Device);
    case Ppdev:
      return std::move(PpdevBackend::Open(fake, "/dev/parport0").Device);
    case Serial:
      return std::move(SerialBackend::Open(fake, "/dev/ttyUSB0").Device);
    case Direct:
      return std::move(DirectBackend::Open(fake, 0x378).Device);
  }
  return nullptr;
}

// An engine whose LPT1 is served by one backend.
struct Bench {
  explicit Bench(Backend backend) {
    ResetKeyerState();
    port.SetBackend(OpenBackend(backend, fake));
    io.Map(0x378, 3, &port);
    SetKeyerPlatform({&io, nullptr, nullptr});
  }
  ~Bench() {
    SetKeyerPlatform({});
    port.SetBackend(nullptr);
    std::remove(LogPath().c_str());
  }
  FakeSysCalls fake;
  ParallelPort port;
  IoSpace io;
};

void PortOutAtRest(benchmark::State& state, Backend backend) {
  Bench bench(backend);
  PortOut(KeyPort, KeyUpValue);
  for (auto _ : state) PortOut(KeyPort, KeyUpValue);
}
BENCHMARK_CAPTURE(PortOutAtRest, sim, Sim);
BENCHMARK_CAPTURE(PortOutAtRest, sim_log, SimLog);
BENCHMARK_CAPTURE(PortOutAtRest, ppdev_fake, Ppdev);
BENCHMARK_CAPTURE(PortOutAtRest, serial_fake, Serial);
BENCHMARK_CAPTURE(PortOutAtRest, direct_fake, Direct);

void KeyLineChange(benchmark::State& state, Backend backend) {
  Bench bench(backend);
  std::uint8_t value = KeyUpValue;
  for (auto _ : state) {
    value ^= KeyDownValue;
    PortOut(KeyPort, value);
  }
}
BENCHMARK_CAPTURE(KeyLineChange, sim, Sim);
BENCHMARK_CAPTURE(KeyLineChange, sim_log, SimLog);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Nanoseconds from SetTone to the tone's first sample at the device: until
// the audio thread picks the change up, plus what the device had queued
// ahead of it (snd_pcm_delay; 0 on the null device, up to the 4 ms buffer
// on a sound card).
double GateLatencyNs(AlsaToneSink& sink, double hz, bool on) {
  const std::uint32_t before = sink.LastPickup().Sequence;
  const std::int64_t t0 = NowNs();
  sink.SetTone(hz, on);
  while (sink.LastPickup().Sequence == before) std::this_thread::yield();
  const AlsaToneSink::Pickup p = sink.LastPickup();
  return double(p.TimeNs - t0) + double(p.DelayFrames) * 1e9 / sink.Rate();
}

// Gate changes on a running stream (off after a dit, on after a gap), and
// the first gate-on after the stream stopped at rest. range(0): 0 = null
// device, 1 = file plugin writing to /tmp.
void SideToneLatency(benchmark::State& state) {
  const std::string raw = "/tmp/tavok_device_bench_" + std::to_string(::getpid()) + ".raw";
  const std::string config =
      state.range(0) == 0
          ? "pcm.bench { type null }"
          : "pcm.bench { type file slave.pcm { type null } file \"" + raw + "\" format raw }";
  auto opened = AlsaToneSink::Open("bench", config);
  if (!opened.Device) {
    state.SkipWithError(opened.Error.c_str());
    return;
  }
  AlsaToneSink& sink = *opened.Device;
  std::vector<double> running, fromRest;
  const double hz = 1193180.0 / 1491;
  // Elements of 20 ms and a bit: the extra keeps the gate changes from
  // locking to the audio thread's period.
  std::minstd_rand random(1);
  std::uniform_int_distribution<int> extraUs(0, 999);
  const auto element = [&] {
    std::this_thread::sleep_for(std::chrono::microseconds(20000 + extraUs(random)));
  };
  for (auto _ : state) {
    while (!sink.Parked()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fromRest.push_back(GateLatencyNs(sink, hz, true));
    for (int i = 0; i < 5; ++i) {
      element();
      running.push_back(GateLatencyNs(sink, hz, false));
      element();
      running.push_back(GateLatencyNs(sink, hz, true));
    }
    sink.SetTone(hz, false);
  }
  state.counters["running_median_us"] = Median(running) / 1000;
  state.counters["from_rest_median_us"] = Median(fromRest) / 1000;
  state.counters["period_frames"] = double(sink.PeriodFrames());
  state.counters["buffer_frames"] = double(sink.BufferFrames());
  opened.Device.reset();
  std::remove(raw.c_str());
}
BENCHMARK(SideToneLatency)
    ->ArgName("file")
    ->DenseRange(0, 1)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ReleaseAlsaConfig();
  return 0;
}
