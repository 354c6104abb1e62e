// Render speed of tavok-render: a ten-minute text at 25 WPM rendered with
// each kind of output ("null": edges into /dev/null, the engine alone; a
// "-11k" kind at 11025 Hz, the others at 48 kHz). "x_realtime" is keyer time over wall time (an
// audio file's time includes the fsync before its rename); "peak_kb" is the peak resident memory of
// the real tool doing the same render in a process of its own.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/render_tool.h"

extern char** environ;

namespace {

const std::filesystem::path& Dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "render-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return dir;
}

// The run must not stop at the default --max-seconds of ten minutes.
const std::vector<std::string> NoLimit = {"--max-seconds", "100000"};

int Render(std::vector<std::string> args, const std::string& text) {
  args.insert(args.end(), NoLimit.begin(), NoLimit.end());
  args.push_back(text);
  std::istringstream in;
  std::ostringstream out, err;
  return RunRender(args, in, out, err);
}

// Keyer seconds of a render, from the length of its WAV file.
double KeyerSeconds(const std::string& text) {
  const std::string wav = (Dir() / "length.wav").string();
  if (Render({"-o", wav}, text) != 0) std::abort();
  SF_INFO info{};
  SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
  if (f == nullptr) std::abort();
  sf_close(f);
  return static_cast<double>(info.frames) / info.samplerate;
}

// A practice QSO repeated to just over ten minutes of keyer time.
const std::string& TenMinuteText() {
  static const std::string text = [] {
    const std::string qso =
        "CQ CQ CQ DE JA1ABC JA1ABC K JA1ABC DE W1AW GM OM UR RST 599 5NN NAME TARO QTH TOKYO "
        "HW CPY? JA1ABC DE W1AW R R TNX FER CALL UR RST 579 NAME JOHN QTH NEWINGTON WX SUNNY "
        "TEMP 20C RIG 100W ANT DIPOLE 73 ES GL DE W1AW SK";
    const int copies = static_cast<int>(std::ceil(600.0 / KeyerSeconds(qso)));
    std::string t = qso;
    for (int i = 1; i < copies; ++i) t += " " + qso;
    return t;
  }();
  return text;
}

std::vector<std::string> OutputArgs(const std::string& kind) {
  if (kind == "null") return {"--edges", "/dev/null"};
  if (kind == "edges") return {"--edges", (Dir() / "out.csv").string()};
  const std::size_t dash = kind.find('-');
  if (dash != std::string::npos) {
    return {"-o", (Dir() / ("out." + kind.substr(0, dash))).string(), "--rate", "11025"};
  }
  return {"-o", (Dir() / ("out." + kind)).string()};
}

// Peak resident memory, in KB, of the tool itself doing the render.
long ToolPeakKb(const std::vector<std::string>& outputs, const std::string& text) {
  std::vector<std::string> args = {TAVOK_RENDER_PATH};
  args.insert(args.end(), outputs.begin(), outputs.end());
  args.insert(args.end(), NoLimit.begin(), NoLimit.end());
  args.push_back(text);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return usage.ru_maxrss;
}

void BM_RenderTenMinutes(benchmark::State& state, const std::string& kind) {
  const std::string& text = TenMinuteText();
  const double keyerSeconds = KeyerSeconds(text);
  const std::vector<std::string> outputs = OutputArgs(kind);
  for (auto _ : state) {
    if (Render(outputs, text) != 0) state.SkipWithError("render failed");
  }
  state.counters["keyer_s"] = keyerSeconds;
  state.counters["x_realtime"] =
      benchmark::Counter(keyerSeconds, benchmark::Counter::kIsIterationInvariantRate);
  static std::map<std::string, long> peakKb;  // once per kind, not per repetition
  if (!peakKb.contains(kind)) peakKb[kind] = ToolPeakKb(outputs, text);
  state.counters["peak_kb"] = static_cast<double>(peakKb[kind]);
}

}  // namespace

BENCHMARK_CAPTURE(BM_RenderTenMinutes, null, std::string("null"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_RenderTenMinutes, edges, std::string("edges"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_RenderTenMinutes, wav, std::string("wav"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_RenderTenMinutes, flac, std::string("flac"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_RenderTenMinutes, ogg, std::string("ogg"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_RenderTenMinutes, mp3, std::string("mp3"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_RenderTenMinutes, ogg_11k, std::string("ogg-11k"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_RenderTenMinutes, mp3_11k, std::string("mp3-11k"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(Dir());
  return 0;
}
