#include "devices/audio_file_sink.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "devices/vorbis_writer.h"

namespace {

constexpr int Mp3Format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
constexpr int OggFormat = SF_FORMAT_OGG | SF_FORMAT_VORBIS;

// Samples per hand-over to the writer: 1.4 s at 48 kHz, 6 s at 11025 Hz.
// Each hand-over wakes a thread, which on a loaded machine takes a while:
// few enough that their cost is nothing beside the encoding.
constexpr std::size_t HandOverFrames = 1 << 16;

// The rates an MP3 file can hold: MPEG-1 from 32 kHz, MPEG-2 from 16 kHz,
// MPEG-2.5 below.
constexpr int Mp3Rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// The bit rate for a side tone: 16 kbit/s where the MPEG version has it,
// else its lowest (32 kbit/s for MPEG-1). libsndfile maps its compression
// level c linearly onto each version's bit rates, max - c * (max - min),
// and truncates; aiming half a kbit/s above lands exactly.
double Mp3CompressionLevel(int sampleRate) {
  int minKbps = 8, maxKbps = 64;  // MPEG-2.5
  if (sampleRate >= 32000) {
    minKbps = 32;
    maxKbps = 320;
  } else if (sampleRate >= 16000) {
    maxKbps = 160;
  }
  const int kbps = std::max(16, minKbps);
  return (maxKbps - kbps - 0.5) / (maxKbps - minKbps);
}

}  // namespace

// Vorbis at quality 0.7, not libsndfile's 0.4: on a keyed tone the coding
// error stands about 39 dB under the steady tone instead of 34 to 37 (11025
// and 48000 Hz), nearly all of it within 100 Hz of the tone, which masks
// it, and silence clear of the tone stays exact zeros. It costs the encoder
// about the same: at 48 kHz 2 % less work than 0.4, at 11025 Hz under 1 %
// more. The files stay small: about 19 kbit/s at 48 kHz, 10 at 11025 Hz, a
// quarter more than at 0.4.
static_assert(AudioFileSink::VorbisQuality >= -0.1f && AudioFileSink::VorbisQuality <= 1.0f);

AudioFileSink::AudioFileSink(int sampleRate, StagedFileOps* ops)
    : sampleRate_(sampleRate),
      generator_(sampleRate),
      file_(ops),
      buffer_(HandOverFrames),
      ready_(HandOverFrames),
      writing_(HandOverFrames) {}

AudioFileSink::~AudioFileSink() {
  Close();
}

int AudioFileSink::FormatForPath(const std::string& path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "wav") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  if (ext == "flac") return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
  if (ext == "ogg") return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
  if (ext == "mp3") return Mp3Format;
  return 0;
}

std::string AudioFileSink::Open(const std::string& path) {
  Close();
  error_.clear();
  frames_ = 0;
  ticks_ = 0;
  pending_ = 0;
  used_ = 0;
  SF_INFO info{};
  info.samplerate = sampleRate_;
  info.channels = 1;
  info.format = FormatForPath(path);
  const std::string named = "cannot write \"" + path + "\": ";
  if (info.format == 0) return named + "unknown audio format (use .wav, .flac, .ogg or .mp3)";
  if (info.format == Mp3Format &&
      std::find(std::begin(Mp3Rates), std::end(Mp3Rates), sampleRate_) == std::end(Mp3Rates)) {
    return named + "MP3 holds only the sample rates 8000, 11025, 12000, 16000, 22050, 24000, " +
           "32000, 44100 and 48000 Hz, not " + std::to_string(sampleRate_);
  }
  if (std::string e = file_.Open(path); !e.empty()) return e;
  if (info.format == OggFormat) {
    vorbis_ = std::make_unique<VorbisWriter>();
    if (std::string e = vorbis_->Open(file_, sampleRate_, VorbisQuality); !e.empty()) {
      Close();
      return e;
    }
    return StartWriter();
  }
  sf_ = sf_open_fd(file_.Fd(), SFM_WRITE, &info, SF_FALSE);
  if (sf_ == nullptr) {
    const std::string e = named + sf_strerror(nullptr);
    file_.Discard();
    return e;
  }
  if (info.format == Mp3Format) {
    // An average bit rate, not a constant one: only then does the encoder
    // write its info frame, from which a reader trims the encoder's delay
    // and padding, so the file keeps keyer time to the sample. The level
    // first: libsndfile refuses a bit-rate mode while no level is set.
    double level = Mp3CompressionLevel(sampleRate_);
    int mode = SF_BITRATE_MODE_AVERAGE;
    if (!sf_command(sf_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) ||
        !sf_command(sf_, SFC_SET_BITRATE_MODE, &mode, sizeof mode)) {
      const std::string e = named + "cannot set the MP3 bit rate: " + sf_strerror(sf_);
      Close();
      return e;
    }
  }
  return StartWriter();
}

std::string AudioFileSink::StartWriter() {
  readyFull_ = false;
  busy_ = false;
  stop_ = false;
  writeError_.clear();
  writer_ = std::thread(&AudioFileSink::WriterLoop, this);
  return "";
}

void AudioFileSink::SetTone(double frequencyHz, bool on) noexcept {
  nextHz_ = frequencyHz;
  nextOn_ = on;
  changed_ = true;
}

void AudioFileSink::Advance(std::uint64_t ticks) {
  if (changed_) {
    RenderPending();
    generator_.Set(nextHz_, nextOn_);
    changed_ = false;
  }
  ticks_ += ticks;
  const std::uint64_t end = ticks_ * static_cast<std::uint64_t>(sampleRate_) / 1000;
  pending_ += end - frames_;
  frames_ = end;
}

void AudioFileSink::RenderPending() {
  while (pending_ > 0) {
    const std::size_t n = std::min<std::uint64_t>(pending_, buffer_.size() - used_);
    generator_.Render(buffer_.data() + used_, n);
    used_ += n;
    pending_ -= n;
    if (used_ == buffer_.size()) Flush();
  }
}

void AudioFileSink::Flush() {
  if (used_ == 0) return;
  if (writer_.joinable()) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !readyFull_; });
    buffer_.swap(ready_);
    readyFrames_ = used_;
    readyFull_ = true;
    lock.unlock();
    wake_.notify_all();
  }
  used_ = 0;
}

void AudioFileSink::Drain() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [this] { return !readyFull_ && !busy_; });
}

void AudioFileSink::WriterLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return readyFull_ || stop_; });
    if (!readyFull_) return;  // stopped with nothing left to write
    ready_.swap(writing_);
    const std::size_t n = readyFrames_;
    readyFull_ = false;
    busy_ = true;
    const bool failed = !writeError_.empty();
    lock.unlock();
    wake_.notify_all();  // the render thread may hand over the next
    std::string error = failed ? "" : WriteSamples(writing_.data(), n);
    lock.lock();
    if (!error.empty()) writeError_ = std::move(error);
    busy_ = false;
    wake_.notify_all();
  }
}

std::string AudioFileSink::WriteSamples(const float* samples, std::size_t frames) {
  if (vorbis_) return vorbis_->Write(samples, frames);
  // A failed write inside the MP3 encoder still counts every sample as
  // written; only the handle's error state keeps it.
  const auto n = static_cast<sf_count_t>(frames);
  if (sf_writef_float(sf_, samples, n) == n && sf_error(sf_) == SF_ERR_NO_ERROR) return "";
  return "cannot write \"" + file_.Target() + "\": " + sf_strerror(sf_);
}

void AudioFileSink::StopWriter() {
  if (!writer_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  writer_.join();
}

std::string AudioFileSink::Finish() {
  RenderPending();
  Flush();
  if (writer_.joinable()) {
    Drain();
    StopWriter();
    error_ = writeError_;
  }
  // libsndfile reports no failed write of the encoder's last frames, which
  // the FLAC and MP3 encoders write while closing: a disk that fills up on
  // those few hundred bytes goes unseen here.
  if (sf_ != nullptr && sf_close(sf_) != 0 && error_.empty()) {
    error_ = "cannot write \"" + file_.Target() + "\": " + sf_strerror(nullptr);
  }
  sf_ = nullptr;
  if (vorbis_) {
    if (std::string e = vorbis_->Finish(); error_.empty()) error_ = std::move(e);
    vorbis_.reset();
  }
  if (error_.empty()) error_ = file_.Commit();
  file_.Discard();
  return error_;
}

void AudioFileSink::Close() {
  StopWriter();  // it writes what it holds, then ends
  if (sf_ != nullptr) sf_close(sf_);
  sf_ = nullptr;
  vorbis_.reset();  // abandoned: nothing more is written
  file_.Discard();
}
