// The keyer's start-up: from starting the program to its main window shown
// and first painted, and its resident memory then, on Qt's offscreen
// platform. Each start is a process of its own that runs RunTavok, the whole
// keyer program, exactly as tavok's main() does (settings file and
// code-table folder in a fresh temporary directory); once the main window
// has painted, it reports and closes the window, the keyer's own way out.
//
// Usage: window_bench [--starts N] [--tsv]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/tavok_app.h"

extern char** environ;

namespace {

constexpr const char* ChildFlag = "--child";

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

long ResidentKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Notices the main window's first paint; once that paint pass is over it
// reports "shown painted rss_kb" (times in CLOCK_MONOTONIC ns) on standard
// output and closes the window.
class FirstPaint final : public QObject {
 public:
  FirstPaint(QWidget* window, std::int64_t shownNs) : window_(window), shownNs_(shownNs) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && !seen_ && widget != nullptr &&
        widget->window() == window_) {
      seen_ = true;
      QTimer::singleShot(0, window_, [this] { Report(); });
    }
    return false;
  }

 private:
  void Report() {
    std::printf("%lld %lld %ld\n", static_cast<long long>(shownNs_),
                static_cast<long long>(NowNs()), ResidentKb());
    std::fflush(stdout);
    window_->close();
  }

  QWidget* window_;
  std::int64_t shownNs_;
  bool seen_ = false;
};

// The child: the keyer with its settings file at settingsPath.
int RunChild(const std::string& settingsPath) {
  std::string program = "tavok";
  std::string option = "--settings=" + settingsPath;
  char* args[] = {program.data(), option.data(), nullptr};
  std::unique_ptr<FirstPaint> watch;
  return RunTavok(2, args, [&watch] {
    const std::int64_t shown = NowNs();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (w->isVisible() && w->windowTitle() == QLatin1String(AppTitle)) {
        watch = std::make_unique<FirstPaint>(w, shown);
        qApp->installEventFilter(watch.get());
      }
    }
  });
}

struct Start {
  double ShownMs = 0, PaintedMs = 0;
  long ResidentKb = 0;
  bool Ok = false;
};

// One start of the keyer in a fresh folder, timed from just before the spawn.
Start StartOnce(const std::string& self) {
  Start result;
  char pattern[] = "/tmp/tavok-window-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return result;
  const std::filesystem::path dir(pattern);
  std::string settings = (dir / "TAVOK.INI").string();
  const std::string errors = (dir / "stderr.txt").string();

  int out[2];
  if (pipe(out) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::string program = self;
  std::string flag = ChildFlag;
  char* argv[] = {program.data(), flag.data(), settings.data(), nullptr};

  pid_t pid = 0;
  const std::int64_t spawnedAt = NowNs();
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return result;
  }
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);

  long long shown = 0, painted = 0;
  long rss = 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      std::sscanf(report.c_str(), "%lld %lld %ld", &shown, &painted, &rss) == 3) {
    result = {static_cast<double>(shown - spawnedAt) / 1e6,
              static_cast<double>(painted - spawnedAt) / 1e6, rss, true};
  } else {
    std::fprintf(stderr, "window_bench: the keyer did not start and close cleanly:\n");
    std::ifstream text(errors);
    for (std::string line; std::getline(text, line);) std::fprintf(stderr, "  %s\n", line.c_str());
  }
  std::filesystem::remove_all(dir);
  return result;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], ChildFlag) == 0) return RunChild(argv[2]);

  int starts = 5;
  bool tsv = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--tsv") == 0) {
      tsv = true;
    } else if (std::strcmp(argv[i], "--starts") == 0 && i + 1 < argc) {
      starts = std::atoi(argv[++i]);
    } else {
      starts = 0;
      break;
    }
  }
  if (starts < 1 || starts > 1000) {
    std::fprintf(stderr, "usage: %s [--starts 1..1000] [--tsv]\n", argv[0]);
    return 2;
  }
  // The child finds its platform and a private runtime folder in the
  // environment.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string runtimeDir;
  char pattern[] = "/tmp/tavok-window-bench-runtime-XXXXXX";
  if (std::getenv("XDG_RUNTIME_DIR") == nullptr && mkdtemp(pattern) != nullptr) {
    runtimeDir = pattern;
    setenv("XDG_RUNTIME_DIR", pattern, 1);
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

  std::vector<double> shown, painted, resident;
  bool ok = true;
  for (int i = 0; i < starts && ok; ++i) {
    const Start s = StartOnce(self);
    ok = s.Ok;
    if (!ok) break;
    if (tsv) {
      std::printf("window\tshown_ms\t%.6g\nwindow\tpainted_ms\t%.6g\nwindow\trss_kb\t%ld\n",
                  s.ShownMs, s.PaintedMs, s.ResidentKb);
    }
    shown.push_back(s.ShownMs);
    painted.push_back(s.PaintedMs);
    resident.push_back(static_cast<double>(s.ResidentKb));
  }
  if (!runtimeDir.empty()) std::filesystem::remove_all(runtimeDir);
  if (!ok) return 1;
  if (!tsv) {
    std::printf("Tavok window benchmark, offscreen platform: medians of %d starts\n", starts);
    std::printf("  start to main window shown      %8.1f ms\n", Median(shown));
    std::printf("  start to its first paint done   %8.1f ms\n", Median(painted));
    std::printf("  resident memory then            %8.1f MB\n", Median(resident) / 1024);
  }
  return 0;
}
