// The side tone on a sound card through ALSA: a sine at the decoded
// frequency with a raised-cosine ramp (ToneGenerator), so keying never
// clicks. The stream stays open while the program runs.
//
// The audio thread renders one small period at a time (about 1 ms, with a
// buffer of about 4 ms, so a gate change reaches the device within about
// 5 ms) and reads the tone from atomics: it never takes the engine lock, and
// SetTone never blocks. Underruns are recovered. When the tone has been off
// for ParkAfterSilenceMs (longer than the gaps between elements at 5 WPM and
// up, so the stream does not stop and start inside a character), the thread
// stops the stream and sleeps until the tone changes, so a keyer at rest
// costs no wake-ups. A device that does not pace its writer (ALSA's null and
// file plugins accept a second of audio at once) is paced by the clock
// instead.
//
// Threads: SetTone and Silence from any thread (under the engine lock, or a
// signal handler); the statistics from any thread; Open and destruction on
// the UI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "core/tone_sink.h"
#include "devices/backend_info.h"

typedef struct _snd_pcm snd_pcm_t;
typedef struct _snd_config snd_config_t;

class AlsaToneSink final : public ToneSink {
 public:
  static const BackendInfo Description;
  static constexpr unsigned ParkAfterSilenceMs = 250;

  // Opens the playback device name ("default", "plughw:1,0", ...) and starts
  // the audio thread. configText, when given, is an ALSA configuration in
  // which name is looked up instead of the system's (tests bind ALSA's null
  // and file plugins this way).
  static OpenResult<AlsaToneSink> Open(const std::string& name, const std::string& configText = {});
  ~AlsaToneSink() override;
  AlsaToneSink(const AlsaToneSink&) = delete;
  AlsaToneSink& operator=(const AlsaToneSink&) = delete;

  void SetTone(double frequencyHz, bool on) noexcept override;

  const std::string& Name() const { return name_; }
  unsigned Rate() const { return rate_; }
  unsigned long PeriodFrames() const { return period_; }
  unsigned long BufferFrames() const { return buffer_; }

  // The tone last set.
  double FrequencyHz() const { return hz_.load(std::memory_order_relaxed); }
  bool On() const { return on_.load(std::memory_order_relaxed); }

  std::uint64_t FramesWritten() const { return framesWritten_.load(std::memory_order_acquire); }
  std::uint64_t Underruns() const { return underruns_.load(std::memory_order_relaxed); }
  // True while the stream is stopped because only silence was left to play.
  bool Parked() const { return parked_.load(std::memory_order_acquire); }
  // The errno value that stopped the audio thread (the device vanished), or 0.
  int FailedErrno() const { return failedErrno_.load(std::memory_order_acquire); }
  // An eventfd the audio thread counts up by one when it fails (at once,
  // when it has failed already); -1: none. Any thread.
  void SetFailureFd(int fd);

  // The last tone change the audio thread picked up: the change's sequence
  // number (one per SetTone), when it was picked up (CLOCK_MONOTONIC ns) and
  // how many frames were queued at the device ahead of its first sample.
  // Consistent while no further change arrives.
  struct Pickup {
    std::uint32_t Sequence = 0;
    std::int64_t TimeNs = 0;
    long DelayFrames = 0;
  };
  Pickup LastPickup() const;
  std::uint32_t ToneSequence() const { return sequence_.load(std::memory_order_acquire); }

 private:
  AlsaToneSink() = default;
  void Run();
  bool WritePeriod(const std::int16_t* samples);
  void Fail(int err);

  snd_pcm_t* pcm_ = nullptr;
  snd_config_t* config_ = nullptr;
  std::string name_;
  unsigned rate_ = 0;
  unsigned long period_ = 0;
  unsigned long buffer_ = 0;

  std::atomic<double> hz_{0.0};
  std::atomic<bool> on_{false};
  std::atomic<std::uint32_t> sequence_{0};
  std::atomic<bool> stop_{false};

  std::atomic<std::uint64_t> framesWritten_{0};
  std::atomic<std::uint64_t> underruns_{0};
  std::atomic<bool> parked_{true};
  std::atomic<int> failedErrno_{0};
  std::atomic<int> failureFd_{-1};
  std::atomic<std::uint32_t> pickupSequence_{0};
  std::atomic<std::int64_t> pickupTimeNs_{0};
  std::atomic<long> pickupDelay_{0};

  std::thread thread_;
};

// Frees alsa-lib's cached global configuration; call once at exit, after
// every sink is gone (otherwise leak checkers report it).
void ReleaseAlsaConfig();
