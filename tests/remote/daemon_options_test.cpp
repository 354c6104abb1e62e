/*
 * Checks how tavokd reads its command line, at two levels. ParseDaemonOptions is called directly
 * with argument lists, for the accepted forms and for the refusals with their messages. Then the
 * built program is spawned with its output caught in temporary files, to see which stream each
 * text goes to and what exit status follows.
 */
#include "remote/daemon_options.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Puts the program's name in front, as the parser expects. A failed parse fails the test with the
// parser's message but still returns default options, so the remaining checks run.
DaemonOptions Parsed(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "tavokd");
  std::string error;
  const std::optional<DaemonOptions> options = ParseDaemonOptions(arguments, &error);
  EXPECT_TRUE(options) << error;
  return options.value_or(DaemonOptions{});
}

// The slot's enum value is its index in Devices. An empty result means the command line did not
// name the slot, which differs from a slot bound to none.
std::optional<std::string> Slot(const DaemonOptions& o, DeviceSlot slot) {
  return o.Devices[static_cast<std::size_t>(slot)];
}

TEST(DaemonOptions, EachOptionInEachOfItsForms) {
  EXPECT_EQ(Parsed({}).Action, DaemonAction::Run);
  EXPECT_EQ(Parsed({"--port", "6790"}).Port, 6790);
  EXPECT_EQ(Parsed({"--port=6791"}).Port, 6791);
  EXPECT_EQ(Parsed({"-p", "6792"}).Port, 6792);
  EXPECT_EQ(Parsed({"-p6793"}).Port, 6793);
  EXPECT_EQ(Parsed({"--address", "::1"}).Address, "::1");
  EXPECT_EQ(Parsed({"--address=192.168.1.20"}).Address, "192.168.1.20");
  EXPECT_EQ(Parsed({"--speed", "1"}).Wpm, 1);
  EXPECT_EQ(Parsed({"-s60"}).Wpm, 60);
  EXPECT_TRUE(Parsed({"--verbose"}).Verbose);
  EXPECT_EQ(Parsed({"--settings=/x/T.INI"}).SettingsPath, "/x/T.INI");
  EXPECT_EQ(Parsed({"--list-devices"}).Action, DaemonAction::ListDevices);
  EXPECT_EQ(Parsed({"-h"}).Action, DaemonAction::Help);
  EXPECT_EQ(Parsed({"--help"}).Action, DaemonAction::Help);
  EXPECT_EQ(Parsed({"-V"}).Action, DaemonAction::Version);
  EXPECT_EQ(Parsed({"--version"}).Action, DaemonAction::Version);

  // The slot's name as [Devices] takes it, without regard to case; the
  // binding as written; a slot given twice takes its last.
  const DaemonOptions devices =
      Parsed({"--device", "lpt1=serial:/dev/ttyUSB0", "--device=Speaker=none",
              "--device=LPT1=sim:/tmp/k.csv", "--device", "LPT2=auto"});
  EXPECT_EQ(Slot(devices, DeviceSlot::Lpt1), "sim:/tmp/k.csv");
  EXPECT_EQ(Slot(devices, DeviceSlot::Lpt2), "auto");
  EXPECT_EQ(Slot(devices, DeviceSlot::Speaker), "none");
  EXPECT_FALSE(Slot(Parsed({}), DeviceSlot::Lpt1));

  const DaemonOptions none = Parsed({});
  // Nothing given leaves all four false: the parser fills in no defaults here.
  EXPECT_FALSE(none.Port || none.Address || none.Wpm || none.Verbose);
}

struct BadCase {
  std::vector<std::string> Arguments;
  std::string Names;  // what the error must quote
};

// The numbers lie just outside the ranges: 0 and 65536 for a port, 0 and 61 for the speed. A
// leading blank is refused rather than skipped, and after a bare -- even --port is an ordinary
// argument.
TEST(DaemonOptions, AValueThatDoesNotParseIsAnErrorNamingIt) {
  const std::vector<BadCase> cases = {
      {{"--port", "0"}, "\"0\""},
      {{"--port", "65536"}, "\"65536\""},
      {{"-p", "67x"}, "\"67x\""},
      {{"--port="}, "--port takes"},
      {{"--port"}, "--port needs a value"},
      {{"--address", "localhost"}, "\"localhost\""},
      {{"--address=127.0.0.256"}, "\"127.0.0.256\""},
      {{"--speed", "fast"}, "\"fast\""},
      {{"-s", "61"}, "\"61\""},
      {{"--speed", "0"}, "\"0\""},
      {{"--speed", " 20"}, "\" 20\""},
      {{"--device", "LPT3=sim"}, "\"LPT3=sim\""},
      {{"--device", "LPT1"}, "\"LPT1\""},
      {{"--device", "LPT1=serial"}, "serial needs a path"},
      {{"--device", "Speaker=ppdev:/dev/parport0"}, "\"Speaker=ppdev:/dev/parport0\""},
      {{"--device", "LPT1=alsa:default"}, "\"LPT1=alsa:default\""},
      {{"--settings="}, "--settings needs a file name"},
      {{"--verbose=yes"}, "--verbose takes no value"},
      {{"--frobnicate"}, "unknown option \"--frobnicate\""},
      {{"-x"}, "unknown option \"-x\""},
      {{"6789"}, "unexpected argument \"6789\""},
      {{"--", "--port"}, "unexpected argument \"--port\""},
  };
  for (const BadCase& c : cases) {
    std::vector<std::string> arguments = c.Arguments;
    arguments.insert(arguments.begin(), "tavokd");
    std::string error;
    EXPECT_FALSE(ParseDaemonOptions(arguments, &error)) << c.Arguments[0];
    EXPECT_NE(error.find(c.Names), std::string::npos) << error;
    EXPECT_NE(error.find("see tavokd --help"), std::string::npos) << error;
  }
}

// The program itself: what it prints where, and its exit status, for the
// command lines that end before anything is opened.
struct ProgramRun {
  // Stays -1 when the program could not be spawned.
  int Status = -1;
  std::string Out;
  std::string Err;
};

// Runs the program to its end and collects what it wrote. The output goes to files rather than
// pipes, so the child cannot stall on a full pipe while this waits for it. A death by signal is
// given as 128 plus its number, so SIGTERM, 15, reads as 143.
ProgramRun RunTavokd(const std::vector<std::string>& arguments) {
  char outPath[] = "/tmp/tavokd-out-XXXXXX";
  char errPath[] = "/tmp/tavokd-err-XXXXXX";
  // mkstemp writes the chosen name over the X's, so the paths are writable arrays and are good for
  // reading and unlinking later.
  const int out = mkstemp(outPath);
  const int err = mkstemp(errPath);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Carried out in the child alone; the test's own standard output stays where it was.
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  std::vector<std::string> all = {TAVOKD_PROGRAM};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of all, which must not change or go away before the spawn.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  ProgramRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, TAVOKD_PROGRAM, &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(out);
  close(err);
  // Opens the file afresh by its path, so reading begins at the start wherever the child's writing
  // left off.
  const auto read = [](const char* path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  run.Out = read(outPath);
  run.Err = read(errPath);
  unlink(outPath);
  unlink(errPath);
  return run;
}

TEST(TavokdProgram, AnswersHelpAndVersionOnStandardOutput) {
  for (const char* help : {"--help", "-h"}) {
    const ProgramRun run = RunTavokd({help});
    EXPECT_EQ(run.Status, 0) << help;
    EXPECT_EQ(run.Out, DaemonUsage());
    EXPECT_EQ(run.Err, "");
  }
  const ProgramRun version = RunTavokd({"--version"});
  EXPECT_EQ(version.Status, 0);
  EXPECT_EQ(version.Out, DaemonVersionLine() + "\n");
  // Searching back from position 0 can match only at the very start.
  EXPECT_EQ(version.Out.rfind("tavokd ", 0), 0u) << version.Out;
}

TEST(TavokdProgram, ABadValueEndsItWithStatusTwoNamingTheValue) {
  // The good port ahead of the bad speed changes nothing: the run still ends with the error alone.
  const ProgramRun run = RunTavokd({"--port", "6789", "--speed", "fast"});
  EXPECT_EQ(run.Status, 2);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err,
            "tavokd: --speed takes words per minute from 1 to 60, not \"fast\"; "
            "see tavokd --help\n");
}

}  // namespace
