// A tone sink that renders the side tone into an audio file in keyer time:
// the offline renderer tells it how many ticks have passed, and each tick
// (1 ms) becomes exactly 48 samples at 48 kHz, mono, whatever the wall clock
// does. The format follows the file name's extension: .wav and .flac as
// 16-bit PCM, .ogg as Vorbis. The file is staged beside its target and
// appears only when Finish succeeds.
//
// Samples are made lazily: Advance only counts, and the stretch since the
// last change is rendered in one go when the tone changes or at Finish.
//
// Threads: SetTone runs under the engine lock from the tick and only stores
// the new tone; Open, Advance and Finish run on the same thread outside the
// lock, between ticks.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/staged_file.h"
#include "core/tone_generator.h"
#include "core/tone_sink.h"

class AudioFileSink final : public ToneSink {
 public:
  static constexpr int SampleRate = 48000;
  static constexpr int FramesPerTick = SampleRate / 1000;

  AudioFileSink();
  ~AudioFileSink() override;
  AudioFileSink(const AudioFileSink&) = delete;
  AudioFileSink& operator=(const AudioFileSink&) = delete;

  // libsndfile's format for path's extension (case ignored), or 0.
  static int FormatForPath(const std::string& path);

  // Starts the staged file at path. Returns "" or an error naming the file.
  std::string Open(const std::string& path);

  void SetTone(double frequencyHz, bool on) noexcept override;

  // Adds ticks milliseconds of the tone as it now stands.
  void Advance(std::uint64_t ticks);
  std::uint64_t FramesRendered() const { return frames_; }

  // Writes what is left, closes and renames the file into place. Returns ""
  // or the first error met since Open; on error nothing is left behind.
  std::string Finish();

 private:
  void RenderPending();
  void Flush();
  void Close();

  ToneGenerator generator_;
  double nextHz_ = 0.0;  // the tone SetTone stored, for the samples after pending_
  bool nextOn_ = false;
  bool changed_ = false;
  std::uint64_t pending_ = 0;  // frames advanced but not yet rendered
  StagedFile file_;
  SNDFILE* sf_ = nullptr;
  std::vector<float> buffer_;
  std::size_t used_ = 0;
  std::uint64_t frames_ = 0;
  std::string error_;
};
