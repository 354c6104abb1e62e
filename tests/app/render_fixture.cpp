/*
 * Gives each test a temporary folder, runs the tool in-process on string streams and reads its
 * audio and edge files back. SetUp must succeed before any path is built, and TearDown deletes the
 * folder with everything in it.
 */
#include "render_fixture.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "app/render_tool.h"

Audio ReadAudio(const std::string& path) {
  Audio a;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
  // EXPECT_NE records the failure but does not return, so the null handle must be stopped here.
  if (f == nullptr) return a;
  a.Format = info.format;
  a.SampleRate = info.samplerate;
  a.Channels = info.channels;
  a.Samples.resize(static_cast<std::size_t>(info.frames * info.channels));
  EXPECT_EQ(sf_readf_float(f, a.Samples.data(), info.frames), info.frames);
  sf_close(f);
  return a;
}

void RenderTest::SetUp() {
  std::string pattern = (std::filesystem::path(::testing::TempDir()) / "render-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so pattern then holds the real folder name.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  dir_ = pattern;
}

void RenderTest::TearDown() {
  std::filesystem::remove_all(dir_);
}

RenderRun RenderTest::Run(const std::vector<std::string>& args, const std::string& stdinText) {
  std::istringstream in(stdinText);
  std::ostringstream out, err;
  const int status = RunRender(args, in, out, err);
  return {status, out.str(), err.str()};
}

std::vector<CsvEdge> RenderTest::Edges(std::vector<std::string> args) {
  // Inserted in front, so the caller's arguments keep their order behind it.
  args.insert(args.begin(), {"--edges", PathOf("edges.csv")});
  const RenderRun r = Run(args);
  EXPECT_EQ(r.Status, 0) << r.Err;
  EXPECT_EQ(r.Err, "");
  return ReadEdges(PathOf("edges.csv"));
}

std::vector<std::string> RenderTest::Files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}
