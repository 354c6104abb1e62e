// The real tavok-render killed while it writes: the staged files it has
// created are removed, and it dies of the signal as it would have. The run
// is held still by an output that is a FIFO nobody reads (its open blocks),
// behind an edges file already staged under its temporary name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/wait_for.h"
#include "render_fixture.h"

extern char** environ;

namespace {

class KilledWhileWriting : public RenderTest, public ::testing::WithParamInterface<int> {};

bool HasTempFile(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() == ".tmp") return true;
  }
  return false;
}

TEST_P(KilledWhileWriting, LeavesNoTemporaryFile) {
  const int sig = GetParam();
  ASSERT_EQ(mkfifo(PathOf("held.wav").c_str(), 0600), 0);
  std::vector<std::string> args = {TAVOK_RENDER_PATH,  "--edges", PathOf("e.csv"), "-o",
                                   PathOf("held.wav"), "CQ"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The signal's default action in the child, whatever this test inherited.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ), 0);
  posix_spawnattr_destroy(&attr);

  const bool staged = WaitFor([&] { return HasTempFile(dir_); });
  kill(pid, sig);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(staged);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
  EXPECT_EQ(Files(), std::vector<std::string>{"held.wav"});
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledWhileWriting, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& test) {
                           return std::string(test.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
