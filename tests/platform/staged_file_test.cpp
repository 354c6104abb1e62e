/*
 * Checks staged writing on a real file system: content handed to Open and Write takes the target's
 * place at Commit, and without Commit nothing is left behind. Each test works in a fresh directory
 * under /tmp and judges by the names and contents found there afterwards. An empty string from
 * Open, Write or Commit means success. Leftovers come from a forked child that dies in mid-write,
 * and RemoveStaleTempFiles must delete exactly those and return their paths.
 */
#include "platform/staged_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

class StagedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tavok-staged-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Sorted because directory_iterator promises no order. An empty folder argument stands for dir.
  std::vector<std::string> Names(const fs::path& folder = {}) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.empty() ? dir : folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // A writer of target killed part way: its temporary file stays behind.
  // Returns the writer's process id, which no longer runs.
  static pid_t KilledWriter(const fs::path& target) {
    const pid_t child = ::fork();
    if (child == 0) {
      StagedFile f;
      // SIGKILL ends the child without running f's destructor, so nothing tidies up. If Open or
      // Write fails, the child exits normally instead and the parent's WIFSIGNALED check reports
      // it.
      if (f.Open(target.string()).empty() && f.Write("half").empty()) ::raise(SIGKILL);
      ::_exit(1);
    }
    // Waiting also reaps the child; until then its process id would still exist as a zombie.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer did not get to its kill";
    return child;
  }
  fs::path dir;
};

TEST_F(StagedFileTest, ALinkToAFileKeepsTheLinkAndReplacesTheFile) {
  std::ofstream(dir / "real.csv") << "old";
  fs::create_symlink(dir / "real.csv", dir / "link.csv");
  StagedFile f;
  ASSERT_EQ(f.Open((dir / "link.csv").string()), "");
  ASSERT_EQ(f.Write("new"), "");
  ASSERT_EQ(f.Commit(), "");
  EXPECT_TRUE(fs::is_symlink(dir / "link.csv"));
  EXPECT_EQ(Read(dir / "real.csv"), "new");
  // Two entries, the link and the real file: no temporary file remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(StagedFileTest, APipeIsWrittenIntoNotReplaced) {
  const fs::path fifo = dir / "edges.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO normally blocks until the other end is opened too, so the reader needs its own
  // thread.
  std::thread reader([&] { received = Read(fifo); });
  StagedFile f;
  ASSERT_EQ(f.Open(fifo.string()), "");
  ASSERT_EQ(f.Write("0,key,1\n"), "");
  ASSERT_EQ(f.Commit(), "");
  // Read ends only once the write end is closed. As f is still in scope here, the join relies on
  // Commit having closed it.
  reader.join();
  EXPECT_EQ(received, "0,key,1\n");
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(StagedFileTest, AnUncommittedFileLeavesNothing) {
  {
    StagedFile f;
    ASSERT_EQ(f.Open((dir / "out.wav").string()), "");
    ASSERT_EQ(f.Write("half"), "");
  }
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(StagedFileTest, ADeadWritersLeftoversGoALiveWritersStay) {
  const fs::path target = dir / "TAVOK.INI";
  std::ofstream(target) << "old";
  const std::string dead = std::to_string(KilledWriter(target));
  ASSERT_EQ(Names().size(), 2u);
  // '.' sorts before 'T', so the leftover comes ahead of TAVOK.INI.
  const std::string leftover = Names()[0];
  ASSERT_TRUE(leftover.starts_with(".TAVOK.INI." + dead + ".")) << leftover;

  StagedFile live;  // this process's own write, under way
  ASSERT_EQ(live.Open(target.string()), "");
  // Look-alikes that are not temporary files of this target.
  for (const std::string& name : std::vector<std::string>{
           ".TAVOK.INI.x.1.tmp", ".TAVOK.INI.1.tmp", ".TAVOK.INI." + dead + ".1.tmp.bak",
           ".OTHER.INI." + dead + ".1.tmp", "TAVOK.INI." + dead + ".1.tmp"}) {
    std::ofstream(dir / name) << "x";
  }
  // Taken with the live temporary file and the look-alikes in place, so the sweep may change this
  // list by the one leftover and nothing else.
  const std::vector<std::string> before = Names();
  EXPECT_EQ(RemoveStaleTempFiles(target.string()),
            std::vector<std::string>{(dir / leftover).string()});
  std::vector<std::string> expected = before;
  expected.erase(std::find(expected.begin(), expected.end(), leftover));
  EXPECT_EQ(Names(), expected);
  EXPECT_EQ(Read(target), "old");
  EXPECT_TRUE(fs::exists(live.TempPath()));
  ASSERT_EQ(live.Write("new"), "");
  ASSERT_EQ(live.Commit(), "");
  EXPECT_EQ(Read(target), "new");
}

TEST_F(StagedFileTest, LeftoversBesideTheFileALinkNamesGoToo) {
  fs::create_directory(dir / "real");
  std::ofstream(dir / "real/out.csv") << "old";
  fs::create_symlink(dir / "real/out.csv", dir / "link.csv");
  // The writer is given the link, yet its temporary file lands in real/, beside the file the link
  // points to.
  KilledWriter(dir / "link.csv");
  ASSERT_EQ(Names(dir / "real").size(), 2u);
  const fs::path leftover = dir / "real" / Names(dir / "real")[0];  // a dot name sorts first
  EXPECT_EQ(RemoveStaleTempFiles((dir / "link.csv").string()),
            std::vector<std::string>{leftover.string()});
  EXPECT_EQ(Names(), (std::vector<std::string>{"link.csv", "real"}));
  EXPECT_EQ(Read(dir / "real/out.csv"), "old");
}

}  // namespace
