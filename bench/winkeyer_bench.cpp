// The WinKeyer front-end in real time: the engine on the real PeriodicTimer
// behind the priority-inheritance lock, LPT1 the simulated port (whose record
// stamps each line change with CLOCK_MONOTONIC), and the WinKeyer port on its
// own thread, served a client on the pseudo-terminal's slave as a logger
// would open it.
//  - latency: from a letter written to the slave, at rest (the tick parked),
//    to the key line going down, over many letters at random moments; it
//    takes in the terminal, the port's wake-up, the session, the engine's
//    queue and the first tick after a park;
//  - throughput: while a text is keyed at 60 WPM (kept topped up as a
//    logger does, by the XOFF bit of the status it asks for), how many bytes
//    per second the front-end takes in and answers besides: the client
//    streams echo tests (3 bytes, 1 back) with up to a window of them
//    outstanding. The keying must stay busy throughout and nothing overflow.
// Prints one table; --tsv prints the same figures as "key<TAB>field<TAB>value"
// lines instead, for bench/run to take medians over runs.
//
// Usage: winkeyer_bench [--letters N] [--seconds N] [--tsv]
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/io_space.h"
#include "devices/device_set.h"
#include "devices/parallel_port.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/keyer_state.h"
#include "platform/periodic_timer.h"
#include "platform/pi_mutex.h"
#include "remote/winkeyer_engine.h"
#include "remote/winkeyer_port.h"

namespace {

constexpr std::uint8_t Xoff = 0x01;
constexpr std::uint8_t Busy = 0x04;
constexpr char EchoByte = '*';  // not a letter of the text

bool tsvOutput = false;

void Figure(const char* key, const char* field, double value) {
  if (tsvOutput) std::printf("%s\t%s\t%.6g\n", key, field, value);
}

void SleepUs(std::int64_t us) {
  std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// The engine as tavokd runs it, LPT1 the simulated port.
class Engine {
 public:
  Engine() {
    ResetKeyerState();
    io_.Map(DeviceSet::Lpt1Base, 3, &Lpt1);
    SetKeyerPlatform({&io_, &Timer, &lock_});
    KeyerInit(1);
  }
  ~Engine() {
    KeyerClose();
    SetKeyerPlatform({});
    ResetKeyerState();
  }
  // The key line's changes to down at or after fromUs.
  std::vector<std::int64_t> KeyDownsSince(std::int64_t fromUs) {
    EngineLock hold;
    std::vector<std::int64_t> downs;
    for (const LineChange& c : Lpt1.Fallback().Record().Changes()) {
      if (c.TimeUs >= fromUs && std::strcmp(c.Line, "key") == 0 && c.Value == 1) {
        downs.push_back(c.TimeUs);
      }
    }
    return downs;
  }
  void WaitForParkAfter(std::uint64_t parks) const {
    while (Timer.Read().Parks <= parks) SleepUs(500);
  }

  PeriodicTimer Timer;
  ParallelPort Lpt1;

 private:
  PiMutex lock_;
  IoSpace io_;
};

// A logger on the slave: raw 1200 8N2, blocking writes, reads with a timeout.
class Logger {
 public:
  explicit Logger(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
      std::fprintf(stderr, "winkeyer_bench: %s: %s\n", path.c_str(), std::strerror(errno));
      std::exit(1);
    }
    termios t{};
    tcgetattr(fd_, &t);
    cfmakeraw(&t);
    cfsetspeed(&t, B1200);
    t.c_cflag |= CSTOPB;
    tcsetattr(fd_, TCSANOW, &t);
  }
  ~Logger() { close(fd_); }
  void Write(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) {
        std::fprintf(stderr, "winkeyer_bench: write: %s\n", std::strerror(errno));
        std::exit(1);
      }
      done += static_cast<std::size_t>(n);
    }
  }
  // What arrives within waitMs (all that is there once something is).
  std::string Read(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, waitMs) <= 0) return {};
    char buffer[512];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  // Reads until a status byte without BUSY has come (the keying is done).
  bool WaitIdle(int waitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (std::chrono::steady_clock::now() < end) {
      for (char c : Read(50)) {
        const auto b = static_cast<std::uint8_t>(c);
        if ((b & 0xC0) == 0xC0 && !(b & Busy)) return true;
      }
    }
    return false;
  }

 private:
  int fd_ = -1;
};

struct Summary {
  std::size_t Count = 0;
  double P50 = 0, P99 = 0, Max = 0;
};

Summary Summarise(std::vector<std::int64_t> us) {
  Summary s;
  s.Count = us.size();
  if (us.empty()) return s;
  std::sort(us.begin(), us.end());
  const auto rank = [&](double p) {
    return static_cast<double>(
        us[std::min(us.size() - 1, static_cast<std::size_t>(p * static_cast<double>(us.size())))]);
  };
  s.P50 = rank(0.50);
  s.P99 = rank(0.99);
  s.Max = static_cast<double>(us.back());
  return s;
}

void MeasureLatency(Engine& engine, Logger& logger, int letters) {
  std::mt19937 random(4711);
  std::uniform_int_distribution<int> phaseUs(0, 4000);
  std::vector<std::int64_t> delays;
  int lost = 0;
  SleepUs(200'000);  // at rest: the tick has parked
  for (int i = 0; i < letters; ++i) {
    SleepUs(phaseUs(random));
    const std::uint64_t parks = engine.Timer.Read().Parks;
    const std::int64_t sentAt = LineRecord::NowUs();
    logger.Write("E");
    const bool done = logger.WaitIdle(2000);
    const std::vector<std::int64_t> downs = engine.KeyDownsSince(sentAt);
    if (!done || downs.empty()) {
      ++lost;
    } else {
      delays.push_back(downs.front() - sentAt);
    }
    engine.WaitForParkAfter(parks);
  }
  const Summary s = Summarise(delays);
  Figure("pty_to_key_down", "n", static_cast<double>(s.Count));
  Figure("pty_to_key_down", "p50", s.P50);
  Figure("pty_to_key_down", "p99", s.P99);
  Figure("pty_to_key_down", "max", s.Max);
  Figure("pty_to_key_down", "lost", lost);
  Figure("pty_to_key_down", "real_time", engine.Timer.RealTime() ? 1 : 0);
  if (!tsvOutput) {
    std::printf("%-44s %6zu %9.0f %9.0f %9.0f  %d lost; timer %s\n",
                "pty byte in, at rest, to key down (us)", s.Count, s.P50, s.P99, s.Max, lost,
                engine.Timer.RealTime() ? "SCHED_FIFO" : "at normal priority");
  }
}

void MeasureThroughput(Engine& engine, Logger& logger, int seconds) {
  constexpr int Window = 32;  // echo tests outstanding at most
  const std::string letters = "PARISCQTESTDE";
  std::uint8_t status = 0xC0;
  bool statusAsked = false;
  std::size_t next = 0;
  std::uint64_t bytesIn = 0, bytesOut = 0, textBytes = 0, echoes = 0;
  int outstanding = 0;
  bool ranDry = false;
  bool keying = false;

  const std::int64_t startUs = LineRecord::NowUs();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // Text topped up while XOFF is clear: 16 letters and a status request.
    if (!statusAsked && !(status & Xoff)) {
      std::string chunk;
      for (int i = 0; i < 16; ++i) chunk += letters[next++ % letters.size()];
      chunk += '\x15';
      logger.Write(chunk);
      bytesIn += chunk.size();
      textBytes += 16;
      statusAsked = true;
    }
    std::string pump;
    for (; outstanding < Window; ++outstanding) pump += std::string("\x00\x04", 2) + EchoByte;
    if (!pump.empty()) {
      logger.Write(pump);
      bytesIn += pump.size();
    }
    for (char c : logger.Read(5)) {
      ++bytesOut;
      const auto b = static_cast<std::uint8_t>(c);
      if (c == EchoByte) {
        ++echoes;
        --outstanding;
      } else if ((b & 0xC0) == 0xC0) {
        status = b;
        statusAsked = false;
        if (b & Busy) keying = true;
        if (keying && !(b & Busy)) ranDry = true;
      }
    }
  }
  const double elapsed = static_cast<double>(LineRecord::NowUs() - startUs) / 1e6;
  const double keyDowns = static_cast<double>(engine.KeyDownsSince(startUs).size());
  Figure("throughput", "bytes_in_per_s", static_cast<double>(bytesIn) / elapsed);
  Figure("throughput", "bytes_out_per_s", static_cast<double>(bytesOut) / elapsed);
  Figure("throughput", "echoes_per_s", static_cast<double>(echoes) / elapsed);
  Figure("throughput", "text_bytes", static_cast<double>(textBytes));
  Figure("throughput", "key_downs_per_s", keyDowns / elapsed);
  Figure("throughput", "ran_dry", ranDry ? 1 : 0);
  if (!tsvOutput) {
    std::printf(
        "%-44s %6s %9.0f bytes in/s, %.0f out/s (%.0f echo tests/s); keying went on at %.1f key "
        "downs/s%s\n",
        "while keying 60 WPM text", "", static_cast<double>(bytesIn) / elapsed,
        static_cast<double>(bytesOut) / elapsed, static_cast<double>(echoes) / elapsed,
        keyDowns / elapsed, ranDry ? ", BUT THE TEXT RAN DRY" : "");
  }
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
        (std::strcmp(argv[i], "--letters") != 0 && std::strcmp(argv[i], "--seconds") != 0)) {
      std::fprintf(stderr, "usage: %s [--letters 1..10000] [--seconds 1..120] [--tsv]\n", argv[0]);
      return 2;
    }
  }
  const int letters = ParseArg(argc, argv, "--letters", 300, 1, 10000);
  const int seconds = ParseArg(argc, argv, "--seconds", 10, 1, 120);

  std::string folder = (std::filesystem::temp_directory_path() / "winkeyer_bench.XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) {
    std::perror("winkeyer_bench: mkdtemp");
    return 1;
  }
  int status = 0;
  {
    Engine engine;
    TavokEngine front;
    WinKeyerPort port(front);
    const WinKeyerResult opened = port.Start(folder + "/winkeyer");
    if (!opened.Ok()) {
      std::fprintf(stderr, "winkeyer_bench: %s\n", opened.Error.c_str());
      status = 1;
    } else {
      Logger logger(port.LinkPath());
      // Host open, 60 WPM, serial echo off (the mode register's other bits
      // as they power up): only status bytes and echo tests come back.
      logger.Write(std::string("\x00\x02", 2) + "\x02\x3C" + std::string("\x0E\x00", 2));
      logger.Read(1000);
      if (!tsvOutput) {
        std::printf("Tavok WinKeyer benchmark: %u CPUs, %d letters at 60 WPM, %d s of text\n\n",
                    std::thread::hardware_concurrency(), letters, seconds);
        std::printf("%-44s %6s %9s %9s %9s  %s\n", "measure", "n", "p50", "p99", "max", "notes");
      }
      MeasureLatency(engine, logger, letters);
      MeasureThroughput(engine, logger, seconds);
      logger.Write(std::string("\x0A", 1) + std::string("\x00\x03", 2));  // clear, host close
      logger.Read(200);
    }
    port.Stop();
  }
  std::filesystem::remove_all(folder);
  return status;
}
