// Encodes mono samples as one Ogg Vorbis stream (libvorbis, libogg) into a
// staged file, for the audio file sink's .ogg files.
//
// The sink's writer feeds it 65536 samples at a time; it passes them to the
// encoder in slices of SliceFrames, because libvorbis moves all the
// samples it still holds down its buffer after every block it takes, so a
// large write costs in proportion to its square. Pages are gathered and
// written in large pieces. The last page's granule position is the number
// of samples written, so a reader trims the encoder's padding and the file
// keeps keyer time to the sample.
//
// Threads: Open, then Write on any one thread at a time (the sink's writer
// thread, handed over under the sink's lock), then Finish.
#pragma once

#include <vorbis/codec.h>

#include <cstddef>
#include <string>

class StagedFile;

class VorbisWriter {
 public:
  // Samples per hand-over to the encoder: about a long block at 48 kHz.
  static constexpr std::size_t SliceFrames = 1024;

  VorbisWriter() = default;
  ~VorbisWriter();
  VorbisWriter(const VorbisWriter&) = delete;
  VorbisWriter& operator=(const VorbisWriter&) = delete;

  // Sets up the encoder for sampleRate at quality (libvorbis's VBR scale,
  // -0.1 to 1) and writes the stream's headers to file, which must stay
  // open until Finish. Returns "" or the reason it failed.
  std::string Open(StagedFile& file, int sampleRate, float quality);
  // Encodes frames samples in [-1, 1]. Returns "" or the reason it failed;
  // after a failure nothing more is written.
  std::string Write(const float* samples, std::size_t frames);
  // Ends the stream and writes what is left. Returns "" or the reason.
  std::string Finish();

 private:
  // Takes every block the encoder has ready and gathers its pages; writes
  // them out once out_ is large, or all of them when flush is set.
  std::string Encode(bool flush);
  std::string Put(const ogg_page& page);
  std::string WriteOut();
  void Clear();

  StagedFile* file_ = nullptr;
  bool open_ = false;
  std::string error_;
  std::string out_;  // pages not yet written
  vorbis_info info_{};
  vorbis_comment comment_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  ogg_stream_state stream_{};
};
