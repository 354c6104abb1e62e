// The keyer's devices: LPT1, LPT2 and the PC speaker on the engine's I/O
// space, each served by the backend its [Devices] binding names. A device
// that cannot be opened leaves its slot on the simulated port (or, for the
// speaker, without a side tone) and keeps an error naming the slot, the
// device, the reason and the fix; so does a device that fails while in use.
// The preferences' Hardware page shows Status; the program prints the
// messages of CheckFailures on standard error, which it calls when EventFd
// becomes readable (no polling: a keyer at rest costs no wake-ups).
//
// Create it before KeyerInit: the speaker learns the pitch from the
// engine's timer writes, and a port its state from the engine's writes.
//
// Threads: the UI thread. Opening and closing happen outside the engine
// lock; handing lines to a new backend happens under it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/pc_speaker.h"
#include "core/tone_sink.h"
#include "devices/backend_info.h"
#include "devices/device_binding.h"
#include "devices/parallel_port.h"
#include "devices/sys_calls.h"

class AlsaToneSink;

struct DeviceEnvironment {
  SysCalls* Sys = nullptr;  // nullptr: the kernel's
  // When set, ALSA names are looked up in this configuration instead of the
  // system's (tests bind the null and file plugins).
  std::string AlsaConfig;
  // Opens file:PATH; empty in a program that links no audio-file writer.
  std::function<OpenResult<ToneSink>(const std::string& path)> OpenFileSink;
};

struct DeviceStatus {
  DeviceBinding Requested;
  std::string Active;  // the binding in use: "ppdev:/dev/parport0", "sim", "none", ...
  std::string Error;   // empty while the requested device serves
};

class DeviceSet {
 public:
  static constexpr std::uint16_t Lpt1Base = 0x378;
  static constexpr std::uint16_t Lpt2Base = 0x278;

  // Maps both ports (on the simulated backend) and the speaker (silent)
  // into io at once.
  explicit DeviceSet(IoSpace& io, std::uint16_t lpt1Base = Lpt1Base,
                     std::uint16_t lpt2Base = Lpt2Base, DeviceEnvironment environment = {});
  // Unmaps everything, releases every line and closes every device.
  ~DeviceSet();
  DeviceSet(const DeviceSet&) = delete;
  DeviceSet& operator=(const DeviceSet&) = delete;

  // Closes the slot's device and opens the one binding names; nothing
  // happens when the slot already serves that binding without error.
  void Bind(DeviceSlot slot, const DeviceBinding& binding);
  // Parses value first; a value that does not parse is reported and leaves
  // the slot on the simulated port, or without side tone.
  void Bind(DeviceSlot slot, std::string_view value);
  // Hands a port slot a backend opened elsewhere (a simulated port told to
  // fail, in tests).
  void BindBackend(DeviceSlot slot, std::unique_ptr<PortBackend> backend);

  const DeviceStatus& Status(DeviceSlot slot) const;

  // Collects the devices that failed while in use: each is closed, its
  // slot's status takes the error, and the new messages are returned. Call
  // it when EventFd is readable; it empties EventFd.
  std::vector<std::string> CheckFailures();
  // Readable (POLLIN) once a device has failed since the last CheckFailures.
  int EventFd() const { return eventFd_; }

  ParallelPort& Port(DeviceSlot slot);
  PcSpeaker& Speaker() { return speaker_; }
  ToneSink* Sink() { return sink_.get(); }

 private:
  struct SinkChoice {
    std::unique_ptr<ToneSink> Sink;
    AlsaToneSink* Alsa = nullptr;
    std::string Active;
    std::string Error;
  };

  PortOpenResult OpenPort(DeviceSlot slot, const DeviceBinding& binding, std::string& active);
  SinkChoice OpenSink(const DeviceBinding& binding);
  void SetPortBackend(DeviceSlot slot, std::unique_ptr<PortBackend> backend);
  void SetSink(SinkChoice choice);
  // The slot's device works: no error at open, no failure since.
  bool Serving(DeviceSlot slot);
  SysCalls& Sys() const;

  IoSpace& io_;
  DeviceEnvironment environment_;
  ParallelPort lpt1_;
  ParallelPort lpt2_;
  PcSpeaker speaker_;
  std::unique_ptr<ToneSink> sink_;
  AlsaToneSink* alsa_ = nullptr;  // sink_ when it is the sound card
  std::array<DeviceStatus, 3> status_;
  int eventFd_ = -1;  // eventfd, counted up by a failing port or sound card
};
