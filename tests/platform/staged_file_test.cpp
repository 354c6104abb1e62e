#include "platform/staged_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;

class StagedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavok-staged-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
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
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(StagedFileTest, APipeIsWrittenIntoNotReplaced) {
  const fs::path fifo = dir / "edges.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] { received = Read(fifo); });
  StagedFile f;
  ASSERT_EQ(f.Open(fifo.string()), "");
  ASSERT_EQ(f.Write("0,key,1\n"), "");
  ASSERT_EQ(f.Commit(), "");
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

}  // namespace
