/*
 * Plays the side tone through ALSA from a thread of its own. Open configures the stream, fills in
 * the plain fields and only then starts Run, which reads them without a lock. SetTone leaves
 * frequency and gate in atomics and then bumps sequence_, which both publishes them and wakes a
 * parked thread. Run takes the newest values before each period, renders and converts it, and
 * hands it to WritePeriod, whose blocking write normally sets the pace. An unrecoverable device
 * error goes through Fail and ends the thread; the destructor stops and joins it before closing
 * the stream.
 */
#include "devices/alsa_tone_sink.h"

#include <alsa/asoundlib.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <vector>

#include "core/tone_generator.h"
#include "devices/device_error.h"

namespace {

constexpr unsigned Rates[] = {48000, 44100};
// About 4 ms of buffer in periods of about 1 ms; hardware that cannot go so
// small gets 20 ms.
constexpr unsigned LatenciesUs[] = {4000, 20000};
constexpr int AudioPriority = 10;  // SCHED_FIFO when allowed

std::int64_t NowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

timespec ToTimespec(std::int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// alsa-lib prints its own diagnostics on stderr; ours name the device and
// the fix instead.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Takes err as a positive number. Codes from SND_ERROR_BEGIN up are alsa-lib's own and have no
// errno text, so snd_strerror, which expects them negative, words those.
std::string AlsaErrorText(const char* operation, const std::string& name, int err) {
  if (err >= SND_ERROR_BEGIN) {
    return std::string(operation) + " " + name + ": " + snd_strerror(-err);
  }
  return DeviceErrorText("alsa", operation, name, err);
}

// The rate is the outer loop, so 48 kHz with the 20 ms buffer is preferred to 44.1 kHz with the 4
// ms one. Resampling by alsa-lib is allowed (the 1 after the rate). When nothing fits, rate stays
// untouched and the last attempt's error is returned.
int Configure(snd_pcm_t* pcm, unsigned& rate) {
  int err = -EINVAL;
  for (const unsigned r : Rates) {
    for (const unsigned latency : LatenciesUs) {
      err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, r, 1,
                               latency);
      if (err == 0) {
        rate = r;
        return 0;
      }
    }
  }
  return err;
}

}  // namespace

const BackendInfo AlsaToneSink::Description{
    "alsa", "Sound card (ALSA)",
    "a click-free sine on an ALSA playback device; \"default\" follows the desktop's choice"};

OpenResult<AlsaToneSink> AlsaToneSink::Open(const std::string& name,
                                            const std::string& configText) {
  // The error handler is global to alsa-lib, so installing it once serves every sink.
  static std::once_flag quiet;
  std::call_once(quiet, [] { snd_lib_error_set_handler(&QuietAlsa); });

  OpenResult<AlsaToneSink> result;
  std::unique_ptr<AlsaToneSink> sink(new AlsaToneSink());
  sink->name_ = name;
  // Takes ALSA's negative error and stores it positive. Returning early destroys sink, whose
  // destructor closes whatever had been opened by then.
  const auto fail = [&](const char* operation, int err) {
    result.Errno = -err;
    result.Error = AlsaErrorText(operation, name, -err);
    return std::move(result);
  };

  int err = 0;
  if (configText.empty()) {
    err = snd_pcm_open(&sink->pcm_, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  } else {
    snd_input_t* in = nullptr;
    err = snd_config_top(&sink->config_);
    if (err == 0) err = snd_input_buffer_open(&in, configText.data(), configText.size());
    if (err == 0) {
      err = snd_config_load(sink->config_, in);
      snd_input_close(in);
    }
    if (err < 0) return fail("cannot read the ALSA configuration for", err);
    err = snd_pcm_open_lconf(&sink->pcm_, name.c_str(), SND_PCM_STREAM_PLAYBACK, 0, sink->config_);
  }
  if (err < 0) {
    // Keeps the destructor from closing a stream that never opened.
    sink->pcm_ = nullptr;
    return fail("cannot open the sound device", err);
  }
  if ((err = Configure(sink->pcm_, sink->rate_)) < 0) {
    return fail("cannot set 16-bit mono at 48 or 44.1 kHz on", err);
  }
  snd_pcm_uframes_t buffer = 0, period = 0;
  if ((err = snd_pcm_get_params(sink->pcm_, &buffer, &period)) < 0) {
    return fail("cannot read the buffer sizes of", err);
  }
  sink->buffer_ = buffer;
  sink->period_ = period;

  // Start as soon as one period is queued, not when the buffer is full: the
  // first dit after a silence must not wait for 4 ms of audio.
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_sw_params_alloca(&sw);
  if ((err = snd_pcm_sw_params_current(sink->pcm_, sw)) < 0 ||
      (err = snd_pcm_sw_params_set_start_threshold(sink->pcm_, sw, period)) < 0 ||
      (err = snd_pcm_sw_params_set_avail_min(sink->pcm_, sw, period)) < 0 ||
      (err = snd_pcm_sw_params(sink->pcm_, sw)) < 0) {
    return fail("cannot set the start threshold of", err);
  }

  // The object lives on the heap, so this pointer stays good when ownership moves into result. The
  // thread starts last because Run reads pcm_, rate_, period_ and buffer_ as plain fields.
  AlsaToneSink* raw = sink.get();
  sink->thread_ = std::thread([raw] { raw->Run(); });
  result.Device = std::move(sink);
  return result;
}

AlsaToneSink::~AlsaToneSink() {
  if (thread_.joinable()) {
    stop_.store(true, std::memory_order_release);
    // A wait on sequence_ ends only when its value has changed, so a notify alone would leave a
    // parked thread asleep and the join hanging.
    sequence_.fetch_add(1, std::memory_order_release);
    sequence_.notify_all();
    thread_.join();
  }
  if (pcm_ != nullptr) {
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
  }
  if (config_ != nullptr) snd_config_delete(config_);
}

void AlsaToneSink::SetTone(double frequencyHz, bool on) noexcept {
  // Relaxed stores suffice: the release increment below publishes both to the thread that acquires
  // sequence_. Two calls within one period leave only the later tone to be heard.
  hz_.store(frequencyHz, std::memory_order_relaxed);
  on_.store(on, std::memory_order_relaxed);
  sequence_.fetch_add(1, std::memory_order_release);
  // A system call only when the audio thread sleeps at rest; a running
  // thread has no waiter to wake.
  sequence_.notify_one();
}

void AlsaToneSink::SetFailureFd(int fd) {
  failureFd_.store(fd, std::memory_order_release);
  if (fd >= 0 && FailedErrno() != 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = write(fd, &one, sizeof one);
  }
}

void AlsaToneSink::Fail(int err) {
  failedErrno_.store(err, std::memory_order_release);
  const std::uint64_t one = 1;
  if (const int fd = failureFd_.load(std::memory_order_acquire); fd >= 0) {
    [[maybe_unused]] const ssize_t w = write(fd, &one, sizeof one);
  }
}

AlsaToneSink::Pickup AlsaToneSink::LastPickup() const {
  Pickup p;
  // Read first, with acquire, to pair with Run storing it last: the time and delay read after it
  // are at least as new as this sequence number.
  p.Sequence = pickupSequence_.load(std::memory_order_acquire);
  p.TimeNs = pickupTimeNs_.load(std::memory_order_relaxed);
  p.DelayFrames = pickupDelay_.load(std::memory_order_relaxed);
  return p;
}

// Returns true once the whole period is queued. A write may take only part of it, and after a
// recovered error the loop resumes at the first frame not yet accepted.
bool AlsaToneSink::WritePeriod(const std::int16_t* samples) {
  snd_pcm_uframes_t done = 0;
  while (done < period_) {
    const snd_pcm_sframes_t r = snd_pcm_writei(pcm_, samples + done, period_ - done);
    if (r >= 0) {
      done += static_cast<snd_pcm_uframes_t>(r);
      continue;
    }
    if (r == -EPIPE) underruns_.fetch_add(1, std::memory_order_relaxed);
    // Recovers from an underrun, a suspend or an interrupted call; any other error comes back
    // unchanged and ends the thread.
    if (const int err = snd_pcm_recover(pcm_, static_cast<int>(r), 1); err < 0) {
      Fail(-err);
      return false;
    }
  }
  framesWritten_.fetch_add(period_, std::memory_order_release);
  return true;
}

void AlsaToneSink::Run() {
  sched_param param{};
  param.sched_priority = AudioPriority;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);  // normal priority if refused

  ToneGenerator generator(rate_);
  std::vector<float> wave(period_);
  std::vector<std::int16_t> samples(period_);
  const std::int64_t periodNs = static_cast<std::int64_t>(period_) * 1000000000 / rate_;
  const std::int64_t bufferNs = static_cast<std::int64_t>(buffer_) * 1000000000 / rate_;
  // Park only once everything queued is silence, so the tone's tail plays.
  const unsigned long parkFrames =
      std::max<unsigned long>(buffer_, std::uint64_t{rate_} * ParkAfterSilenceMs / 1000);
  std::uint32_t seen = 0;
  // Counting the empty stream as already silent long enough lets the thread sleep at once until
  // the first tone.
  unsigned long silentFrames = parkFrames;  // the stream starts prepared, with nothing queued
  bool parked = true;
  std::int64_t deadline = 0;

  while (!stop_.load(std::memory_order_acquire)) {
    // Must be loaded before the tone: if SetTone comes in after this, the wait below sees a
    // different value and returns at once, so no change is slept through.
    const std::uint32_t sequence = sequence_.load(std::memory_order_acquire);
    const bool on = on_.load(std::memory_order_relaxed);
    generator.Set(hz_.load(std::memory_order_relaxed), on);

    if (generator.Silent() && silentFrames >= parkFrames) {
      if (!parked) {
        snd_pcm_drop(pcm_);
        parked = true;
        parked_.store(true, std::memory_order_release);
      }
      sequence_.wait(sequence, std::memory_order_acquire);
      continue;
    }
    if (parked) {
      // A dropped stream accepts no writes until it is prepared again.
      snd_pcm_prepare(pcm_);
      parked = false;
      parked_.store(false, std::memory_order_release);
      deadline = NowNs();
    }
    if (sequence != seen) {
      seen = sequence;
      snd_pcm_sframes_t delay = 0;
      // Measured before this period is written, so it counts just the frames ahead of the change's
      // first sample.
      if (snd_pcm_delay(pcm_, &delay) < 0) delay = 0;
      pickupTimeNs_.store(NowNs(), std::memory_order_relaxed);
      pickupDelay_.store(static_cast<long>(delay), std::memory_order_relaxed);
      pickupSequence_.store(sequence, std::memory_order_release);
    }

    // Asked before rendering, because a period in which the ramp runs out still begins with tone
    // and must not count as silence.
    const bool silentPeriod = generator.Silent();
    generator.Render(wave.data(), period_);
    for (unsigned long i = 0; i < period_; ++i) {
      samples[i] = static_cast<std::int16_t>(std::lround(wave[i] * 32767.0f));
    }
    silentFrames = silentPeriod ? silentFrames + period_ : 0;
    if (!WritePeriod(samples.data())) return;

    // A device that reports nothing queued right after a write does not pace
    // its writer (the null and file plugins): keep to real time by the clock.
    snd_pcm_sframes_t delay = 0;
    if (snd_pcm_delay(pcm_, &delay) == 0 && delay <= 0) {
      // Deadlines advance by whole periods and the sleep is absolute, so time spent rendering does
      // not add up to drift. With 1 ms periods and a 4 ms buffer, a thread 3 ms late catches up
      // without sleeping, while one 10 ms late starts afresh from now.
      deadline += periodNs;
      const std::int64_t now = NowNs();
      if (deadline < now - bufferNs) deadline = now;  // after a stall, do not race to catch up
      const timespec until = ToTimespec(deadline);
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    }
  }
}

// Covers only the global tree; a configuration loaded from configText belongs to its sink and goes
// with it.
void ReleaseAlsaConfig() {
  snd_config_update_free_global();
}
