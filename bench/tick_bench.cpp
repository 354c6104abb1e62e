// The real-time tick and the engine on it, measured on this machine:
//  - tick lateness (start of the tick minus its deadline) and the timer's
//    late, missed and dropped counts, idle and with every core busy, at
//    SCHED_FIFO and at normal priority;
//  - the keyer's CPU time and wake-ups per second at rest, parked and not;
//  - the delay from a character queued, or sent to the network server, at
//    rest to the key going down, idle and with every core busy;
//  - the process's CPU time and wake-ups per second while keying 25 WPM;
//  - one minute of "PARIS " keyed in real time through the engine, each
//    key-line edge compared with the time the sequencer's tick count gives;
//  - the cost of Wake on a running timer and of the engine lock.
// Prints one table, with a row per measurement and round; --tsv prints the
// same figures as "key<TAB>field<TAB>value" lines instead, for bench/run to
// take medians over the rounds.
//
// Usage: tick_bench [--wpm N[,N...]] [--ticks N] [--rounds N] [--only PART[,PART...]] [--tsv]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/utsname.h>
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
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/io_space.h"
#include "core/manual_timer.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"
#include "keyer/send_buffer.h"
#include "keyer/sequencer.h"
#include "keyer/text_queue.h"
#include "platform/periodic_timer.h"
#include "platform/pi_mutex.h"
#include "remote/remote_server.h"

namespace {

constexpr std::int64_t NsPerUs = 1000;
constexpr std::int64_t NsPerMs = 1'000'000;
constexpr std::int64_t NsPerSecond = 1'000'000'000;
constexpr std::uint16_t Lpt1 = 0x378;
// 42 words of "PARIS " fill 252 slots: one run of the send buffer (256
// slots, one kept for the end marker) without wrapping.
constexpr int MaxWords = 42;

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * NsPerSecond + ts.tv_nsec;
}

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

struct Summary {
  std::size_t Count = 0;
  double P50 = 0, P99 = 0, P999 = 0, Max = 0;
};

// Nearest-rank percentiles, in the unit of scale (ns per unit).
Summary Summarise(std::vector<std::int64_t> values, double scale) {
  Summary s;
  s.Count = values.size();
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  auto rank = [&](double p) {
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(values.size()));
    if (i >= values.size()) i = values.size() - 1;
    return static_cast<double>(values[i]) / scale;
  };
  s.P50 = rank(0.50);
  s.P99 = rank(0.99);
  s.P999 = rank(0.999);
  s.Max = static_cast<double>(values.back()) / scale;
  return s;
}

bool tsvOutput = false;

void PrintHeader() {
  if (tsvOutput) return;
  std::printf("%-52s %7s %9s %9s %9s %9s  %s\n", "measure", "n", "p50", "p99", "p99.9", "max",
              "notes");
}

std::string Format(const char* format, double a = 0, double b = 0, double c = 0, double d = 0) {
  char text[200];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

// One measurement of one round: a table row, or with --tsv one line per
// figure under a key that stays the same from run to run.
struct Row {
  std::string Key;    // e.g. "lateness/idle/fifo"
  std::string Title;  // the table's name of the row
  std::optional<Summary> Figures;
  std::vector<std::pair<std::string, double>> Values;
  std::string Notes;
};

void Print(const Row& row) {
  if (tsvOutput) {
    const auto line = [&](const char* field, double value) {
      std::printf("%s\t%s\t%.6g\n", row.Key.c_str(), field, value);
    };
    if (row.Figures) {
      line("n", static_cast<double>(row.Figures->Count));
      line("p50", row.Figures->P50);
      line("p99", row.Figures->P99);
      line("p99.9", row.Figures->P999);
      line("max", row.Figures->Max);
    }
    for (const auto& [field, value] : row.Values) line(field.c_str(), value);
    std::fflush(stdout);
    return;
  }
  if (row.Figures) {
    const Summary& s = *row.Figures;
    std::printf("%-52s %7zu %9.1f %9.1f %9.1f %9.1f  %s\n", row.Title.c_str(), s.Count, s.P50,
                s.P99, s.P999, s.Max, row.Notes.c_str());
  } else {
    std::printf("%-52s %7s %9s %9s %9s %9s  %s\n", row.Title.c_str(), "", "", "", "", "",
                row.Notes.c_str());
  }
  std::fflush(stdout);
}

std::string CountersNote(const PeriodicTimer::Counters& c) {
  return Format("late %.0f, missed %.0f, dropped %.0f of %.0f ticks",
                static_cast<double>(c.LateTicks), static_cast<double>(c.MissedTicks),
                static_cast<double>(c.DroppedTicks), static_cast<double>(c.Ticks));
}

void AddCounters(Row& row, const PeriodicTimer::Counters& c) {
  row.Values.insert(row.Values.end(), {{"late", static_cast<double>(c.LateTicks)},
                                       {"missed", static_cast<double>(c.MissedTicks)},
                                       {"dropped", static_cast<double>(c.DroppedTicks)},
                                       {"ticks", static_cast<double>(c.Ticks)}});
}

// Threads spinning on every core until stopped.
class BusyCores {
 public:
  BusyCores() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i) {
      threads_.emplace_back([this] {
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

// --- Tick lateness -------------------------------------------------------

struct LatenessProbe {
  PeriodicTimer* Timer = nullptr;
  std::vector<std::int64_t> Samples;
  std::atomic<std::size_t> Count{0};
  std::int64_t PreviousDeadline = 0;
};
LatenessProbe lateness;

// A tick behind a stall the timer dropped counts from the first deadline it
// skipped, so the stall shows in the figures and not only in the count.
void LatenessTick() {
  const std::int64_t deadline = lateness.Timer->TickDeadlineNs();
  const std::int64_t due = lateness.PreviousDeadline != 0
                               ? std::min(deadline, lateness.PreviousDeadline + NsPerMs)
                               : deadline;
  lateness.PreviousDeadline = deadline;
  const std::int64_t late = NowNs() - due;
  const std::size_t i = lateness.Count.load(std::memory_order_relaxed);
  if (i < lateness.Samples.size()) {
    lateness.Samples[i] = late;
    lateness.Count.store(i + 1, std::memory_order_release);
  }
}

void MeasureLateness(std::size_t ticks, bool busy, int priority) {
  PeriodicTimer timer(priority);
  lateness.Timer = &timer;
  lateness.Samples.assign(ticks, 0);
  lateness.Count = 0;
  lateness.PreviousDeadline = 0;
  PeriodicTimer::Counters counters;
  bool realTime = false;
  {
    std::optional<BusyCores> load;
    if (busy) load.emplace();
    SleepMs(200);
    timer.Start(1, &LatenessTick, nullptr);
    while (lateness.Count.load(std::memory_order_acquire) < ticks) SleepMs(50);
    // Read once the thread has run: it sets the flag after asking for FIFO.
    realTime = timer.RealTime();
    timer.Stop();
    counters = timer.Read();
  }
  const char* const policy =
      priority == 0 ? "normal priority" : (realTime ? "SCHED_FIFO" : "FIFO refused");
  Row row;
  row.Key =
      std::string("lateness/") + (busy ? "busy" : "idle") + (priority == 0 ? "/normal" : "/fifo");
  row.Title =
      std::string("tick lateness, ") + (busy ? "all cores busy" : "idle") + ", " + policy + " (us)";
  row.Figures = Summarise(lateness.Samples, NsPerUs);
  AddCounters(row, counters);
  row.Values.emplace_back("real_time", realTime ? 1 : 0);
  row.Notes = CountersNote(counters);
  Print(row);
}

// --- The engine on the real tick -------------------------------------------

struct KeyEdge {
  std::int64_t Time;  // tick number on the manual clock, CLOCK_MONOTONIC ns on the real one
  int Level;
};

// LPT1's registers. Stamps each key-line change, from preallocated storage:
// Out runs under the engine lock, where nothing allocates.
class KeyLineRecorder : public IoDevice {
 public:
  explicit KeyLineRecorder(const ManualTimer* manual) : manual_(manual) {}
  std::uint8_t In(std::uint16_t offset) override { return regs_[offset]; }
  void Out(std::uint16_t offset, std::uint8_t value) override {
    regs_[offset] = value;
    const int level = value & 1;
    if (offset != 2 || level == level_) return;
    level_ = level;
    const std::size_t n = count_.load(std::memory_order_relaxed);
    if (n == edges_.size()) return;
    edges_[n] = {manual_ != nullptr ? static_cast<std::int64_t>(manual_->Now()) : NowNs(), level};
    count_.store(n + 1, std::memory_order_release);
  }
  void ReleaseLines() noexcept override {}

  std::size_t Count() const { return count_.load(std::memory_order_acquire); }
  std::vector<KeyEdge> Edges() const {
    return std::vector<KeyEdge>(edges_.begin(), edges_.begin() + static_cast<long>(Count()));
  }

 private:
  const ManualTimer* manual_;
  std::array<KeyEdge, 8192> edges_{};
  std::atomic<std::size_t> count_{0};
  std::uint8_t regs_[3] = {};
  int level_ = 0;
};

std::string Words(int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += "PARIS ";
  return text;
}

struct IdealRun {
  std::vector<KeyEdge> Edges;  // tick numbers
  std::int64_t Ticks = 0;      // from the first key-down to the end of the text
};

// The text keyed on a manual clock: the tick of every edge as the
// sequencer's timing gives it.
IdealRun RunIdeal(int words, std::uint16_t wpm) {
  ResetKeyerState();
  ManualTimer clock;
  IoSpace io;
  KeyLineRecorder lpt1(&clock);
  io.Map(Lpt1, 3, &lpt1);
  SetKeyerPlatform({&io, &clock, nullptr});
  KeyerInit(1);
  SetWPM(wpm);
  QueueText(Words(words));
  clock.Step(20);
  while (IsSending()) clock.Step();
  KeyerClose();
  SetKeyerPlatform({});
  ResetKeyerState();
  IdealRun run;
  run.Edges = lpt1.Edges();
  if (!run.Edges.empty()) run.Ticks = static_cast<std::int64_t>(clock.Now()) - run.Edges[0].Time;
  return run;
}

struct RealEngine {
  explicit RealEngine(bool parking) : parking_(parking) {
    ResetKeyerState();
    io.Map(Lpt1, 3, &lpt1);
    if (parking) {
      SetKeyerPlatform({&io, &timer, &lock});
      KeyerInit(1);
    } else {
      // The engine without a timer of its own, ticked by one that never parks.
      SetKeyerPlatform({&io, nullptr, &lock});
      KeyerInit(1);
      timer.Start(1, &SequencerTick, nullptr);
    }
  }
  ~RealEngine() {
    if (!parking_) timer.Stop();
    KeyerClose();
    SetKeyerPlatform({});
    ResetKeyerState();
  }

  PeriodicTimer timer;
  PiMutex lock;
  IoSpace io;
  KeyLineRecorder lpt1{nullptr};

 private:
  bool parking_;
};

struct Usage {
  std::int64_t CpuNs, VoluntarySwitches;
};

Usage ReadUsage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const auto ns = [](const timeval& t) { return t.tv_sec * NsPerSecond + t.tv_usec * NsPerUs; };
  return {ns(u.ru_utime) + ns(u.ru_stime), u.ru_nvcsw};
}

// The process does nothing but keep the keyer at rest; the main thread's one
// sleep adds a single switch.
void MeasureRest(bool parking, int seconds) {
  RealEngine engine(parking);
  SleepMs(500);
  const Usage before = ReadUsage();
  const std::uint64_t ticksBefore = engine.timer.Read().Ticks;
  SleepMs(seconds * 1000);
  const Usage after = ReadUsage();
  const std::uint64_t ticks = engine.timer.Read().Ticks - ticksBefore;
  const double cpuUsPerSecond = static_cast<double>(after.CpuNs - before.CpuNs) / NsPerUs / seconds;
  const double switchesPerSecond =
      static_cast<double>(after.VoluntarySwitches - before.VoluntarySwitches) / seconds;
  const double ticksPerSecond = static_cast<double>(ticks) / seconds;
  Row row;
  row.Key = parking ? "rest/parking" : "rest/never_parking";
  row.Title = parking ? "keyer at rest, parking" : "keyer at rest, never parking";
  row.Values = {{"cpu_us_per_s", cpuUsPerSecond},
                {"wakeups_per_s", switchesPerSecond},
                {"ticks_per_s", ticksPerSecond}};
  row.Notes = Format("CPU %.1f us/s, %.1f wake-ups/s, %.1f ticks/s over %.0f s", cpuUsPerSecond,
                     switchesPerSecond, ticksPerSecond, seconds);
  Print(row);
}

// From a character handed over at rest (timer parked) to the key line going
// down: queued on this thread, or sent as a datagram to the network server's
// thread. Busy: every core spinning at normal priority meanwhile.
void MeasureWakeToKeyDown(int rounds, bool busy, bool network) {
  RealEngine engine(true);
  RemoteServer server;
  int fd = -1;
  if (network) {
    if (!server.Start("127.0.0.1", 0).Ok()) {
      std::fprintf(stderr, "tick_bench: cannot start the network server on 127.0.0.1\n");
      return;
    }
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(server.Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to));
  }
  std::optional<BusyCores> load;
  if (busy) load.emplace();
  std::vector<std::int64_t> delays;
  while (engine.timer.Read().Parks == 0) SleepMs(1);
  for (int i = 0; i < rounds; ++i) {
    SleepMs(20);
    const std::size_t edges = engine.lpt1.Count();
    const std::int64_t sentAt = NowNs();
    if (network) {
      [[maybe_unused]] const ssize_t sent = send(fd, "e", 1, 0);
    } else {
      QueueText("E");
    }
    const std::int64_t limit = sentAt + NsPerSecond;
    while (engine.lpt1.Count() == edges && NowNs() < limit) std::this_thread::yield();
    if (engine.lpt1.Count() == edges) continue;
    delays.push_back(engine.lpt1.Edges()[edges].Time - sentAt);
    const std::uint64_t parksNow = engine.timer.Read().Parks;
    while (engine.timer.Read().Parks == parksNow) SleepMs(1);
  }
  load.reset();
  if (network) {
    close(fd);
    server.Stop();
  }
  std::string key = network ? "datagram_to_key_down" : "queue_to_key_down";
  std::string title = network ? "datagram at rest to key down" : "queued at rest to key down";
  if (busy) {
    key += "/busy";
    title += ", all cores busy";
  }
  Print({key,
         title + " (us)",
         Summarise(delays, NsPerUs),
         {},
         Format("%.0f of %.0f rounds keyed", static_cast<double>(delays.size()), rounds)});
}

// "PARIS " keyed at wpm for the given seconds, all of it queued beforehand so
// this thread sleeps throughout: the process's CPU time and wake-ups per
// second while keying, and the ticks the timer accounted.
void MeasureKeyingCost(std::uint16_t wpm, int seconds) {
  const IdealRun one = RunIdeal(1, wpm);
  const int words = std::min<int>(
      MaxWords, static_cast<int>((seconds + 2) * 1000 / std::max<std::int64_t>(1, one.Ticks)) + 1);
  RealEngine engine(true);
  SetWPM(wpm);
  QueueText(Words(words));
  SleepMs(500);
  const Usage before = ReadUsage();
  const PeriodicTimer::Counters countersBefore = engine.timer.Read();
  SleepMs(seconds * 1000);
  const Usage after = ReadUsage();
  const PeriodicTimer::Counters counters = engine.timer.Read();
  const bool keyedThroughout = IsSending();
  const double cpuMsPerSecond = static_cast<double>(after.CpuNs - before.CpuNs) / NsPerMs / seconds;
  const double switchesPerSecond =
      static_cast<double>(after.VoluntarySwitches - before.VoluntarySwitches) / seconds;
  const double ticksPerSecond =
      static_cast<double>(counters.Ticks - countersBefore.Ticks) / seconds;
  const double ticksRunPerSecond =
      static_cast<double>((counters.Ticks - counters.SkippedTicks) -
                          (countersBefore.Ticks - countersBefore.SkippedTicks)) /
      seconds;
  Row row;
  row.Key = "keying/" + std::to_string(wpm);
  row.Title = "keying \"PARIS \" at " + std::to_string(wpm) + " WPM";
  row.Values = {{"cpu_ms_per_s", cpuMsPerSecond},
                {"wakeups_per_s", switchesPerSecond},
                {"ticks_per_s", ticksPerSecond},
                {"ticks_run_per_s", ticksRunPerSecond},
                {"keyed_throughout", keyedThroughout ? 1 : 0}};
  row.Notes = Format("CPU %.2f ms/s, %.1f wake-ups/s, %.1f ticks/s (%.1f run)", cpuMsPerSecond,
                     switchesPerSecond, ticksPerSecond, ticksRunPerSecond) +
              Format(" over %.0f s", seconds) + (keyedThroughout ? "" : "; the text ran out early");
  Print(row);
}

void MeasureParis(std::uint16_t wpm) {
  const IdealRun one = RunIdeal(1, wpm);
  const int words = std::min<int>(MaxWords, static_cast<int>((60 * 1000 + one.Ticks - 1) /
                                                             std::max<std::int64_t>(1, one.Ticks)));
  const IdealRun ideal = RunIdeal(words, wpm);

  PeriodicTimer::Counters counters;
  std::vector<KeyEdge> real;
  {
    RealEngine engine(true);
    SetWPM(wpm);
    QueueText("PARIS PARIS ");
    int queued = 2;
    while (queued < words) {
      if (PendingChars() < 8) {
        QueueText("PARIS ");
        ++queued;
      }
      SleepMs(20);
    }
    const std::int64_t limit = NowNs() + ideal.Ticks * NsPerMs + 10 * NsPerSecond;
    while ((engine.lpt1.Count() < ideal.Edges.size() || IsSending()) && NowNs() < limit)
      SleepMs(20);
    counters = engine.timer.Read();
    real = engine.lpt1.Edges();
  }

  char title[80];
  std::snprintf(title, sizeof title, "\"PARIS \" x %d at %u WPM, edge error (us)", words, wpm);
  Row row;
  row.Key = "paris/" + std::to_string(wpm);
  row.Title = title;
  row.Values = {{"keyed_edges", static_cast<double>(real.size())},
                {"ideal_edges", static_cast<double>(ideal.Edges.size())}};
  if (real.size() != ideal.Edges.size() || real.empty()) {
    row.Notes = Format("edge count differs: %.0f keyed, %.0f ideal",
                       static_cast<double>(real.size()), static_cast<double>(ideal.Edges.size()));
    Print(row);
    return;
  }
  std::vector<std::int64_t> errors;
  int levelMismatches = 0;
  std::int64_t drift = 0;
  for (std::size_t i = 0; i < real.size(); ++i) {
    const std::int64_t idealNs = (ideal.Edges[i].Time - ideal.Edges[0].Time) * NsPerMs;
    const std::int64_t error = (real[i].Time - real[0].Time) - idealNs;
    errors.push_back(std::llabs(error));
    if (real[i].Level != ideal.Edges[i].Level) ++levelMismatches;
    drift = error;
  }
  row.Figures = Summarise(errors, NsPerUs);
  row.Values.insert(row.Values.end(), {{"drift_us", static_cast<double>(drift) / NsPerUs},
                                       {"seconds", static_cast<double>(ideal.Ticks) / 1000.0},
                                       {"level_mismatches", levelMismatches}});
  AddCounters(row, counters);
  row.Notes = Format("drift %+.1f us over %.1f s, %.0f level mismatches; ",
                     static_cast<double>(drift) / NsPerUs,
                     static_cast<double>(ideal.Ticks) / 1000.0, levelMismatches) +
              CountersNote(counters);
  Print(row);
}

// --- Micro costs -------------------------------------------------------------

void NoTick() {}

void MeasureMicroCosts() {
  constexpr int Calls = 10'000'000;
  PeriodicTimer timer;
  timer.Start(1, &NoTick, nullptr);
  SleepMs(10);
  std::int64_t start = NowNs();
  for (int i = 0; i < Calls; ++i) timer.Wake();
  const double wakeNs = static_cast<double>(NowNs() - start) / Calls;
  timer.Stop();
  Print({"wake_call",
         "Wake() on a running timer",
         {},
         {{"ns", wakeNs}},
         Format("%.2f ns per call", wakeNs)});

  PiMutex mutex;
  start = NowNs();
  for (int i = 0; i < Calls; ++i) {
    mutex.lock();
    mutex.unlock();
  }
  const double lockNs = static_cast<double>(NowNs() - start) / Calls;
  Print({"lock_pair",
         "PiMutex lock + unlock, uncontended",
         {},
         {{"ns", lockNs}},
         Format("%.2f ns per pair", lockNs)});
}

[[noreturn]] void ExitWithUsage(const char* program) {
  std::fprintf(stderr,
               "usage: %s [--wpm 1..60[,1..60...]] [--ticks 1000..10000000] [--rounds 1..100] "
               "[--only PART[,PART...]] [--tsv]\nparts: lateness rest latency keying paris micro\n",
               program);
  std::exit(2);
}

int WholeArg(const char* program, const char* name, const std::string& text, int low, int high) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) {
    std::fprintf(stderr, "%s must be between %d and %d\n", name, low, high);
    ExitWithUsage(program);
  }
  return static_cast<int>(value);
}

// The measurements --only may name.
const std::string Parts[] = {"lateness", "rest", "latency", "keying", "paris", "micro"};

struct Options {
  std::vector<std::uint16_t> Wpm = {25};
  std::size_t Ticks = 20000;
  int Rounds = 1;
  std::vector<std::string> Only;  // empty: every measurement
  bool Runs(const char* part) const {
    return Only.empty() || std::find(Only.begin(), Only.end(), part) != Only.end();
  }
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--tsv") {
      tsvOutput = true;
      continue;
    }
    if (i + 1 == argc) ExitWithUsage(argv[0]);
    const std::string value = argv[++i];
    if (arg == "--wpm") {
      options.Wpm.clear();
      for (std::size_t start = 0; start <= value.size();) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        options.Wpm.push_back(static_cast<std::uint16_t>(
            WholeArg(argv[0], "--wpm", value.substr(start, comma - start), 1, 60)));
        start = comma + 1;
      }
    } else if (arg == "--ticks") {
      options.Ticks = static_cast<std::size_t>(WholeArg(argv[0], "--ticks", value, 1000, 10000000));
    } else if (arg == "--only") {
      for (std::size_t start = 0; start <= value.size();) {
        const std::size_t comma = std::min(value.find(',', start), value.size());
        const std::string part = value.substr(start, comma - start);
        if (std::find(std::begin(Parts), std::end(Parts), part) == std::end(Parts)) {
          ExitWithUsage(argv[0]);
        }
        options.Only.push_back(part);
        start = comma + 1;
      }
    } else if (arg == "--rounds") {
      options.Rounds = WholeArg(argv[0], "--rounds", value, 1, 100);
    } else {
      ExitWithUsage(argv[0]);
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);

  utsname host{};
  uname(&host);
  char load[64] = "?";
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fgets(load, sizeof load, f) == nullptr) std::strcpy(load, "?");
    std::fclose(f);
    load[std::strcspn(load, "\n")] = '\0';
  }
  if (!tsvOutput) {
    std::printf("Tavok tick benchmark: %u CPUs, Linux %s, load average %s\n",
                std::thread::hardware_concurrency(), host.release, load);
    std::printf("1 ms period; times in microseconds; late > 0.1 period, missed >= 1 period\n\n");
  }
  PrintHeader();
  // Whole rounds one after the other, so a noisy spell of a shared machine
  // falls on one round of every measurement rather than on all of one.
  for (int round = 0; round < options.Rounds; ++round) {
    if (options.Runs("lateness")) {
      for (const bool busy : {false, true}) {
        for (const int priority : {PeriodicTimer::DefaultRealTimePriority, 0}) {
          MeasureLateness(options.Ticks, busy, priority);
        }
      }
    }
    if (options.Runs("rest")) {
      MeasureRest(true, 5);
      MeasureRest(false, 5);
    }
    if (options.Runs("latency")) {
      for (const bool network : {false, true}) {
        for (const bool busy : {false, true}) MeasureWakeToKeyDown(50, busy, network);
      }
    }
    if (options.Runs("keying")) MeasureKeyingCost(25, 10);
    if (options.Runs("paris")) {
      for (const std::uint16_t wpm : options.Wpm) MeasureParis(wpm);
    }
    if (options.Runs("micro")) MeasureMicroCosts();
  }
  return 0;
}
