// The keyer's devices: LPT1, LPT2 and the PC speaker on the engine's I/O
// space, each served by the backend its [Devices] binding names (opened
// through the backend registry). A device that cannot be opened leaves its
// slot on the simulated port (or, for the speaker, without a side tone) and
// keeps an error naming the slot, the device, the reason and the fix; so
// does a device that fails while in use. The preferences' Hardware page
// shows Status; the program prints the messages of CheckFailures, which it
// calls when EventFd becomes readable (no polling: a keyer at rest costs no
// wake-ups), and of ReopenFailed, on standard error.
//
// A port device that fails while in use, or that is missing when bound, and
// that can come back (ppdev, serial: an adapter unplugged and plugged in
// again), is tried again about once a second: the program's loop calls
// ReopenFailed when ReopenDue says, and the device keys again without the
// operator doing anything. Until then Failed says so, for whatever must not
// claim that text went out on the transmitter.
//
// Create it before KeyerInit: the speaker learns the pitch from the
// engine's timer writes, and a port its state from the engine's writes.
// Hand it the engine's lock (DeviceEnvironment::Lock).
//
// Threads: the UI thread (or the daemon's main thread), but Failed from any.
// Opening and closing happen outside the engine lock; handing lines to a new
// backend happens under it.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine_mutex.h"
#include "core/pc_speaker.h"
#include "core/tone_sink.h"
#include "devices/backend_info.h"
#include "devices/backend_registry.h"
#include "devices/device_binding.h"
#include "devices/parallel_port.h"
#include "devices/sys_calls.h"

class AlsaToneSink;

struct DeviceStatus {
  DeviceBinding Requested;
  std::string Active;  // the binding in use: "ppdev:/dev/parport0", "sim", "none", ...
  std::string Error;   // empty while the requested device serves
};

class DeviceSet {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::uint16_t Lpt1Base = 0x378;
  static constexpr std::uint16_t Lpt2Base = 0x278;
  // How long a failed device rests between two tries to open it again.
  static constexpr std::chrono::milliseconds ReopenInterval{1000};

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
  // Binds a port slot to binding only once its device has opened: until
  // then the slot keeps the device it keys, so one that fails to open never
  // takes a working one away (a network client's choice). Returns the
  // failure, naming the slot, the device, the reason and what the slot
  // keeps, or an empty text.
  std::string BindIfOpens(DeviceSlot slot, const DeviceBinding& binding);
  // Hands a port slot a backend opened elsewhere (a simulated port told to
  // fail, in tests).
  void BindBackend(DeviceSlot slot, std::unique_ptr<PortBackend> backend);

  const DeviceStatus& Status(DeviceSlot slot) const;

  // Collects the devices that failed while in use: each is closed, its
  // slot's status takes the error, and the new messages are returned. A
  // device that can come back is then due to be tried again (ReopenDue).
  // Call it when EventFd is readable; it empties EventFd.
  std::vector<std::string> CheckFailures();
  // Readable (POLLIN) once a device has failed since the last CheckFailures.
  int EventFd() const { return eventFd_; }

  // Whether the slot's requested device does not serve now: it failed (also
  // before CheckFailures has collected it) or could not be opened, so the
  // slot keys the simulated port, or has no side tone. A speaker's failure
  // shows once CheckFailures has collected it. Any thread.
  bool Failed(DeviceSlot slot) const noexcept;
  // When ReopenFailed next has a device to try; nullopt while none waits.
  std::optional<Clock::time_point> ReopenDue() const;
  // Tries once more every failed device whose time has come (see
  // ReopenDue). One that opens is bound back to its slot, its lines brought
  // to the engine's registers, and a message says so; one that does not is
  // tried again ReopenInterval later. Outside the engine lock.
  std::vector<std::string> ReopenFailed();
  // The clock ReopenDue counts on: steady, or the environment's.
  Clock::time_point Now() const;

  ParallelPort& Port(DeviceSlot slot);
  PcSpeaker& Speaker() { return speaker_; }
  ToneSink* Sink() { return sink_.get(); }

 private:
  // A port device to open again.
  struct Reopen {
    std::optional<DeviceBinding> Binding;
    Clock::time_point Due;
  };

  PortOpening OpenPort(DeviceSlot slot, const DeviceBinding& binding);
  SinkOpening OpenSink(const DeviceBinding& binding);
  void SetPortBackend(DeviceSlot slot, std::unique_ptr<PortBackend> backend);
  void SetSink(SinkOpening opening);
  void SetError(DeviceSlot slot, std::string error);
  // The slot's device works: no error at open, no failure since.
  bool Serving(DeviceSlot slot);
  SysCalls& Sys() const;

  IoSpace& io_;
  DeviceEnvironment environment_;
  std::unique_ptr<EngineMutex> ownLock_;  // when no engine lock was given
  EngineMutex* lock_;
  ParallelPort lpt1_;
  ParallelPort lpt2_;
  PcSpeaker speaker_;
  std::unique_ptr<ToneSink> sink_;
  AlsaToneSink* alsa_ = nullptr;  // sink_ when it is the sound card
  std::array<DeviceStatus, 3> status_;
  std::array<std::atomic<bool>, 3> failed_{};
  std::array<Reopen, 2> reopen_;
  int eventFd_ = -1;  // eventfd, counted up by a failing port or sound card
};
