// A tone sink that renders the side tone into an audio file in keyer time:
// the offline renderer tells it how many ticks have passed, and the ticks
// become samples at the file's rate, mono, whatever the wall clock does. At
// 48 kHz (the default) a tick (1 ms) is exactly 48 samples; at a rate that
// is no whole multiple of 1000 the tick that ends at t ms ends at sample
// floor(t * rate / 1000), so the file never drifts from keyer time. The
// format follows the file name's extension: .wav and .flac as 16-bit PCM,
// .ogg as Vorbis at quality 0.7 (VorbisWriter), .mp3 as MPEG layer III at
// 16 kbit/s (32 from 32 kHz up). The file is staged beside its target and
// appears only when Finish succeeds.
//
// Samples are made lazily: Advance only counts, and the stretch since the
// last change is rendered in one go when the tone changes or at Finish.
// Encoding (libvorbis for .ogg, libsndfile and the encoder under it for the
// others: nearly all of a render's time) runs on a writer thread of the
// sink's own, a buffer or two behind the render: the engine and the tone
// cost no wall time beside it.
//
// Threads: SetTone runs under the engine lock from the tick and only stores
// the new tone; Open, Advance and Finish run on the same thread outside the
// lock, between ticks; the writer thread only writes the buffer handed to
// it.
#pragma once

#include <sndfile.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/tone_generator.h"
#include "core/tone_sink.h"
#include "platform/staged_file.h"

class VorbisWriter;

class AudioFileSink final : public ToneSink {
 public:
  static constexpr int DefaultSampleRate = 48000;
  // The lowest rate keeps the highest side tone (2499 Hz) below half the
  // rate; the highest is what studio files use.
  static constexpr int MinSampleRate = 8000;
  static constexpr int MaxSampleRate = 192000;

  // The Vorbis encoder's quality (libvorbis's VBR scale, -0.1 to 1).
  static constexpr float VorbisQuality = 0.7f;

  // sampleRate in [MinSampleRate, MaxSampleRate]. ops: the staged file's
  // system calls, for tests (nullptr: the real ones); libsndfile's formats
  // write past them.
  explicit AudioFileSink(int sampleRate = DefaultSampleRate, StagedFileOps* ops = nullptr);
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
  int SampleRate() const { return sampleRate_; }

  // Writes what is left, closes and renames the file into place. Returns ""
  // or the first error met since Open; on error nothing is left behind.
  std::string Finish();

 private:
  void RenderPending();
  // Hands the filled part of buffer_ to the writer, once it has taken the
  // last one.
  void Flush();
  // Waits until the writer has written all it was handed.
  void Drain();
  std::string StartWriter();
  void WriterLoop();
  // Encodes and writes frames samples. Writer thread. Returns "" or the
  // error naming the file.
  std::string WriteSamples(const float* samples, std::size_t frames);
  void StopWriter();
  void Close();

  int sampleRate_;
  ToneGenerator generator_;
  double nextHz_ = 0.0;  // the tone SetTone stored, for the samples after pending_
  bool nextOn_ = false;
  bool changed_ = false;
  std::uint64_t ticks_ = 0;    // ticks advanced since Open
  std::uint64_t pending_ = 0;  // frames advanced but not yet rendered
  StagedFile file_;
  SNDFILE* sf_ = nullptr;                 // .wav, .flac, .mp3
  std::unique_ptr<VorbisWriter> vorbis_;  // .ogg
  std::vector<float> buffer_;             // filled by the render thread
  std::size_t used_ = 0;
  std::uint64_t frames_ = 0;
  std::string error_;

  // The writer thread and what it shares with the render thread, under
  // mutex_: a filled buffer waiting for the writer (ready_, while
  // readyFull_), which it takes the moment it has written the one before,
  // with no wait for the render thread to run; writing_ belongs to the
  // writer while busy_.
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<float> ready_;
  std::size_t readyFrames_ = 0;
  bool readyFull_ = false;
  std::vector<float> writing_;
  bool busy_ = false;
  bool stop_ = false;
  std::string writeError_;
};
