// Runs tavok-render's library entry in a fresh temporary folder and reads
// its outputs back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "morse_decoder.h"

struct Audio {
  int Format = 0;  // libsndfile's major format and subtype
  int SampleRate = 0;
  int Channels = 0;
  std::vector<float> Samples;
};
// Reads an audio file back with libsndfile; fails the test when it cannot.
Audio ReadAudio(const std::string& path);

struct RenderRun {
  int Status;
  std::string Out, Err;
};

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the tool with args; stdinText is what standard input holds.
  RenderRun Run(const std::vector<std::string>& args, const std::string& stdinText = "");
  // Runs with --edges into the folder, expects success without warnings,
  // and returns the edges.
  std::vector<CsvEdge> Edges(std::vector<std::string> args);

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  // The names in the folder, sorted.
  std::vector<std::string> Files() const;

  std::filesystem::path dir_;
};
