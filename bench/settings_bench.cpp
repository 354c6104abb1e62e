// The settings file at start-up and on "Save": LoadSettings of a complete
// file (no write), of a missing file (the first run: one replacement), and
// SaveSettings (one replacement, fsync included). Run with
//   settings_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "settings/settings_file.h"

namespace {

class Folder {
 public:
  Folder() {
    std::string pattern = "/tmp/tavok-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  std::string File() const { return (path_ / "TAVOK.INI").string(); }

 private:
  std::filesystem::path path_;
};

void BM_LoadCompleteFile(benchmark::State& state) {
  Folder folder;
  {
    IniFile ini(folder.File());
    LoadSettings(ini, '.');
  }
  for (auto _ : state) {
    IniFile ini(folder.File());
    benchmark::DoNotOptimize(LoadSettings(ini, '.'));
  }
}
BENCHMARK(BM_LoadCompleteFile);

void BM_LoadFirstRun(benchmark::State& state) {
  Folder folder;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(folder.File());
    state.ResumeTiming();
    IniFile ini(folder.File());
    benchmark::DoNotOptimize(LoadSettings(ini, '.'));
  }
}
BENCHMARK(BM_LoadFirstRun);

void BM_Save(benchmark::State& state) {
  Folder folder;
  IniFile ini(folder.File());
  LoadSettings(ini, '.');
  int speed = 0;
  for (auto _ : state) {
    Prefs.Speed = 20 + (++speed % 2);  // a change, so every save writes
    benchmark::DoNotOptimize(SaveSettings(ini, '.'));
  }
}
BENCHMARK(BM_Save);

}  // namespace
