// The exit guard on its own: each kind of way out calls the release hook
// first, removes the files it was given, and then ends the process as that
// way would have; a quit signal in an orderly program only waits on the quit
// descriptor; SIGPIPE ends nothing. The programs' table of ways out, with
// real lines, is tests/app/ways_out_test.cpp.
#include "platform/exit_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

namespace {

// A dying process can tell the test only on standard error.
void SayReleased() noexcept {
  [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, "released\n", 9);
}

ExitActions Saying() {
  ExitActions actions;
  actions.Release = &SayReleased;
  return actions;
}

bool Exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

// A file the dying child is to remove, made by the parent (the death test's
// child runs the test from its start, so it makes it too).
std::string CleanupFile() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::string path = ::testing::TempDir() + "tavok_exit_guard_" + name;
  std::ofstream(path) << "partial";
  return path;
}

int Deeper(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth < 0) return 0;
  return Deeper(depth + 1) + frame[0];
}

struct FatalCase {
  const char* Name;
  ExitGuard::Quit Quit;
  void (*Way)();
  int Signal;  // the signal the process dies of; 0: it exits
  bool Fault;  // a real fault: a sanitizer's handler would report it instead
};
void PrintTo(const FatalCase& c, std::ostream* os) {
  *os << c.Name;
}

class FatalWay : public ::testing::TestWithParam<FatalCase> {};

TEST_P(FatalWay, ReleasesRemovesTheFileAndEndsAsItWouldHave) {
  const FatalCase& c = GetParam();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  if (c.Fault) GTEST_SKIP() << "the sanitizer's own handler reports the fault";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string file = CleanupFile();
  const auto statement = [&] {
    ExitGuard guard(Saying(), c.Quit);
    ExitGuard::RemoveOnExit(file.c_str());
    c.Way();
    std::_Exit(99);  // not reached
  };
  if (c.Signal != 0) {
    EXPECT_EXIT(statement(), ::testing::KilledBySignal(c.Signal), "released");
  } else {
    EXPECT_EXIT(statement(), ::testing::ExitedWithCode(3), "released");
  }
  EXPECT_FALSE(Exists(file));
  std::remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FatalWay,
    ::testing::Values(
        FatalCase{"NullWrite", ExitGuard::Quit::Orderly,
                  [] {
                    volatile int* volatile nowhere = nullptr;
                    *nowhere = 1;
                  },
                  SIGSEGV, true},
        FatalCase{"StackOverflow", ExitGuard::Quit::Orderly, [] { Deeper(0); }, SIGSEGV, true},
        FatalCase{"Abort", ExitGuard::Quit::Orderly, [] { std::abort(); }, SIGABRT, false},
        FatalCase{"Sigquit", ExitGuard::Quit::Orderly, [] { kill(getpid(), SIGQUIT); }, SIGQUIT,
                  false},
        FatalCase{"Sigusr1", ExitGuard::Quit::Orderly, [] { kill(getpid(), SIGUSR1); }, SIGUSR1,
                  false},
        FatalCase{"RealTimeSignal", ExitGuard::Quit::Orderly, [] { raise(SIGRTMIN + 3); },
                  SIGRTMIN + 3, false},
        FatalCase{"SigintWhereQuittingIsDying", ExitGuard::Quit::Die, [] { raise(SIGINT); }, SIGINT,
                  false},
        FatalCase{"ExitFromALibrary", ExitGuard::Quit::Orderly, [] { std::exit(3); }, 0, false}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(ExitGuardDeathTest, AFaultStillReachesTheHandlerThatWasThereFirst) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own handler reports the fault";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signal(
            SIGSEGV, +[](int) {
              [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, "first\n", 6);
              std::_Exit(7);
            });
        ExitGuard guard(Saying(), ExitGuard::Quit::Orderly);
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
      },
      ::testing::ExitedWithCode(7), "released.*first");
}

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

TEST(ExitGuard, AQuitSignalReleasesAtOnceThenWaitsForTheProgramAndSigpipeEndsNothing) {
  static int releases;
  releases = 0;
  ExitActions actions;
  actions.Release = +[]() noexcept { ++releases; };
  const int watched[] = {SIGTERM, SIGPIPE, SIGQUIT, SIGSEGV, SIGTSTP, SIGCONT};
  std::map<int, void (*)(int)> before;
  for (int s : watched) {
    struct sigaction was {};
    sigaction(s, nullptr, &was);
    before[s] = was.sa_handler;
  }
  {
    ExitGuard guard(actions, ExitGuard::Quit::Orderly);
    EXPECT_FALSE(Readable(guard.QuitFd()));
    raise(SIGTERM);
    raise(SIGHUP);
    EXPECT_EQ(releases, 2);
    EXPECT_TRUE(Readable(guard.QuitFd()));
    EXPECT_EQ(guard.TakeQuitSignal(), SIGTERM);
    EXPECT_EQ(guard.TakeQuitSignal(), SIGHUP);
    EXPECT_EQ(guard.TakeQuitSignal(), 0);

    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);
    errno = 0;
    EXPECT_EQ(write(pipeFds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE) << "a write to a closed pipe fails, the program lives on";
    close(pipeFds[1]);
    EXPECT_EQ(releases, 2);
  }
  for (int s : watched) {
    struct sigaction now {};
    sigaction(s, nullptr, &now);
    EXPECT_EQ(now.sa_handler, before[s]) << sigabbrev_np(s) << ": put back";
  }
}

TEST(ExitGuard, LeavesAnIgnoredSignalIgnoredAndAKeptFileInPlace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string file = CleanupFile();
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);  // nohup
        ExitGuard guard(Saying(), ExitGuard::Quit::Orderly);
        ExitGuard::KeepOnExit(ExitGuard::RemoveOnExit(file.c_str()));
        raise(SIGHUP);
        if (guard.TakeQuitSignal() != 0) std::_Exit(1);
        raise(SIGTERM);
        std::exit(guard.TakeQuitSignal() == SIGTERM ? 3 : 1);
      },
      ::testing::ExitedWithCode(3), "released");
  EXPECT_TRUE(Exists(file));
  std::remove(file.c_str());
}

}  // namespace
