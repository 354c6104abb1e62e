#include "devices/audio_file_sink.h"

#include <algorithm>
#include <cctype>

namespace {
constexpr std::size_t BufferFrames = 100 * AudioFileSink::FramesPerTick;  // 100 ms per write
}

AudioFileSink::AudioFileSink() : generator_(SampleRate), buffer_(BufferFrames) {}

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
  return 0;
}

std::string AudioFileSink::Open(const std::string& path) {
  Close();
  error_.clear();
  frames_ = 0;
  pending_ = 0;
  used_ = 0;
  SF_INFO info{};
  info.samplerate = SampleRate;
  info.channels = 1;
  info.format = FormatForPath(path);
  if (info.format == 0) {
    return "cannot write \"" + path + "\": unknown audio format (use .wav, .flac or .ogg)";
  }
  if (std::string e = file_.Open(path); !e.empty()) return e;
  sf_ = sf_open_fd(file_.Fd(), SFM_WRITE, &info, SF_FALSE);
  if (sf_ == nullptr) {
    const std::string e = "cannot write \"" + path + "\": " + sf_strerror(nullptr);
    file_.Discard();
    return e;
  }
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
  pending_ += ticks * FramesPerTick;
  frames_ += ticks * FramesPerTick;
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
  if (sf_ != nullptr && error_.empty() && used_ > 0) {
    const auto n = static_cast<sf_count_t>(used_);
    if (sf_writef_float(sf_, buffer_.data(), n) != n) {
      error_ = "cannot write \"" + file_.Target() + "\": " + sf_strerror(sf_);
    }
  }
  used_ = 0;
}

std::string AudioFileSink::Finish() {
  RenderPending();
  Flush();
  if (sf_ != nullptr && sf_close(sf_) != 0 && error_.empty()) {
    error_ = "cannot write \"" + file_.Target() + "\": " + sf_strerror(nullptr);
  }
  sf_ = nullptr;
  if (error_.empty()) error_ = file_.Commit();
  file_.Discard();
  return error_;
}

void AudioFileSink::Close() {
  if (sf_ != nullptr) sf_close(sf_);
  sf_ = nullptr;
  file_.Discard();
}
