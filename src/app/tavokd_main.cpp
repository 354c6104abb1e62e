/*
 * Parses the command line, exits with 2 if that fails, and otherwise runs the daemon with messages
 * on stderr and text on stdout.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "platform/periodic_timer.h"
#include "platform/pi_mutex.h"
#include "remote/daemon.h"

int main(int argc, char** argv) {
  std::string error;
  const std::optional<DaemonOptions> options =
      ParseDaemonOptions(std::vector<std::string>(argv, argv + argc), &error);
  if (!options) {
    std::fprintf(stderr, "tavokd: %s\n", error.c_str());
    return 2;
  }
  // The platform takes the addresses of the lock and timer, so both must outlive RunDaemon.
  PiMutex lock;
  PeriodicTimer timer;
  DaemonPlatform platform;
  platform.Lock = &lock;
  platform.Timer = &timer;
  platform.Report = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  platform.Print = [](const std::string& text) { std::fputs(text.c_str(), stdout); };
  return RunDaemon(*options, platform);
}
