/*
 * Keeps a device behind each of three slots and falls back to the simulated port, or to silence,
 * when one is lost. Binding opens a device with the engine lock released, then SetPortBackend or
 * SetSink swaps it in under the lock. A device failing in use signals the shared eventfd;
 * CheckFailures collects it and may queue it in reopen_, from which ReopenFailed brings it back.
 * The texts in status_ belong to the controlling thread, while the atomic flags in failed_ mirror
 * them for Failed, which other threads may call.
 */
#include "devices/device_set.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "devices/alsa_tone_sink.h"
#include "devices/device_error.h"

namespace {

// The slot's enum value is its array position. reopen_ has two entries against three in status_
// and failed_, so it may be indexed with port slots only.
constexpr std::size_t Index(DeviceSlot slot) {
  return static_cast<std::size_t>(slot);
}

DeviceBinding Plain(BindingKind kind) {
  DeviceBinding binding;
  binding.Kind = kind;
  return binding;
}

// Errors that say the device is not there (yet): a binding that meets one
// at open is tried again, as the adapter may be plugged in later. Others
// (no permission, not a serial port) need the operator.
bool Missing(int err) {
  return err == ENOENT || err == ENODEV || err == ENXIO || err == EIO;
}

// Gives texts such as "LPT1 (serial:/dev/ttyUSB0): ". DeviceStatusLine recognises this shape and
// cuts it off, so the two must change together.
std::string Prefix(DeviceSlot slot, const DeviceBinding& binding) {
  return std::string(SlotName(slot)) + " (" + FormatBinding(binding) + "): ";
}

// Rebuilds the binding text from an open backend. CheckFailures and BindBackend feed it to
// ParseBinding, so it must keep the kind, a colon and the device; an empty device leaves the kind
// alone.
std::string BindingOf(const PortBackend& backend) {
  std::string text = backend.Info().Kind;
  if (!backend.Device().empty()) text.append(":").append(backend.Device());
  return text;
}

std::string DeviceNameOf(const PortBackend& backend) {
  if (backend.Device().empty() || std::string_view(backend.Info().Kind) == "sim") {
    return "the simulated port";
  }
  return std::string(backend.Device());
}

// Stands in when the environment brings no lock. It is recursive, so the thread that holds it may
// take it again.
class OwnMutex final : public EngineMutex {
 public:
  void lock() noexcept override { mutex_.lock(); }
  void unlock() noexcept override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

constexpr const char* KeepsTrying = ". Keying the simulated port until the device answers.";

}  // namespace

// Members are initialised in the order the class declares them, and this list depends on it:
// environment_ takes over the parameter first, ownLock_ then looks at environment_.Lock, and lock_
// points at one or the other.
DeviceSet::DeviceSet(IoSpace& io, std::uint16_t lpt1Base, std::uint16_t lpt2Base,
                     DeviceEnvironment environment)
    : io_(io),
      environment_(std::move(environment)),
      ownLock_(environment_.Lock == nullptr ? std::make_unique<OwnMutex>() : nullptr),
      lock_(environment_.Lock != nullptr ? environment_.Lock : ownLock_.get()),
      eventFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  // Both ports count up the same eventfd, and SetSink gives it to the sound card too, so one
  // descriptor wakes the program for any of them.
  lpt1_.SetFailureFd(eventFd_);
  lpt2_.SetFailureFd(eventFd_);
  status_[Index(DeviceSlot::Lpt1)] = {Plain(BindingKind::Sim), "sim", {}};
  status_[Index(DeviceSlot::Lpt2)] = {Plain(BindingKind::Sim), "sim", {}};
  status_[Index(DeviceSlot::Speaker)] = {Plain(BindingKind::None), "none", {}};
  std::lock_guard lock(*lock_);
  io_.Map(lpt1Base, 3, &lpt1_);
  io_.Map(lpt2Base, 3, &lpt2_);
  speaker_.MapAt(io_);
}

DeviceSet::~DeviceSet() {
  // These owners are declared outside the locked block so that the devices outlive the lock and
  // are closed after it is released. Inside the block the ports are unmapped before their backends
  // are taken away.
  std::unique_ptr<PortBackend> backend1;
  std::unique_ptr<PortBackend> backend2;
  std::unique_ptr<ToneSink> sink;
  {
    std::lock_guard lock(*lock_);
    io_.Unmap(&lpt1_);
    io_.Unmap(&lpt2_);
    io_.Unmap(&speaker_);
    io_.Map(PcSpeaker::GatePort, 1, nullptr);  // drops the speaker's gate register
    backend1 = lpt1_.SetBackend(nullptr);
    backend2 = lpt2_.SetBackend(nullptr);
    speaker_.SetSink(nullptr);
    sink = std::move(sink_);
    alsa_ = nullptr;
  }
  backend1.reset();
  backend2.reset();
  sink.reset();
  ReleaseAlsaConfig();
  // Closed after the devices are gone, since the ports and the sound card were given this
  // descriptor to signal on.
  if (eventFd_ >= 0) close(eventFd_);
}

SysCalls& DeviceSet::Sys() const {
  return environment_.Sys != nullptr ? *environment_.Sys : SystemCalls();
}

DeviceSet::Clock::time_point DeviceSet::Now() const {
  return environment_.Now ? environment_.Now() : Clock::now();
}

// Any slot but Lpt2 yields lpt1_, so callers must sort out the speaker first, as Serving does.
ParallelPort& DeviceSet::Port(DeviceSlot slot) {
  return slot == DeviceSlot::Lpt2 ? lpt2_ : lpt1_;
}

const DeviceStatus& DeviceSet::Status(DeviceSlot slot) const {
  return status_[Index(slot)];
}

// Keeps the text and its atomic flag in step; an empty error clears both. Setting Error directly
// would leave Failed with a stale answer.
void DeviceSet::SetError(DeviceSlot slot, std::string error) {
  failed_[Index(slot)].store(!error.empty(), std::memory_order_release);
  status_[Index(slot)].Error = std::move(error);
}

bool DeviceSet::Failed(DeviceSlot slot) const noexcept {
  // The flag covers errors already recorded in the status. The port's own record, read below,
  // covers a failure that CheckFailures has not collected yet.
  if (failed_[Index(slot)].load(std::memory_order_acquire)) return true;
  if (slot == DeviceSlot::Speaker) return false;
  const ParallelPort& port = slot == DeviceSlot::Lpt2 ? lpt2_ : lpt1_;
  return port.LastFailure().Errno != 0;
}

void DeviceSet::Bind(DeviceSlot slot, std::string_view value) {
  std::string error;
  if (const auto binding = ParseBinding(value, slot, &error)) {
    Bind(slot, *binding);
    return;
  }
  const bool port = slot != DeviceSlot::Speaker;
  DeviceStatus& status = status_[Index(slot)];
  // A value that does not parse leaves no binding to record, so Requested takes the slot's
  // fallback and the error carries the slot name without a binding in brackets.
  status.Requested = Plain(port ? BindingKind::Sim : BindingKind::None);
  status.Active = port ? "sim" : "none";
  SetError(slot, std::string(SlotName(slot)) + ": " + error +
                     (port ? ". Keying the simulated port instead." : ". No side tone."));
  if (port) {
    // Drops a pending retry, which would otherwise put the earlier device back over the new
    // choice.
    reopen_[Index(slot)] = {};
    SetPortBackend(slot, nullptr);
  } else {
    SetSink({});
  }
}

// A slot with an error does not count as serving, so binding the same value again makes a fresh
// attempt to open it at once.
void DeviceSet::Bind(DeviceSlot slot, const DeviceBinding& binding) {
  DeviceStatus& status = status_[Index(slot)];
  // Applying unchanged preferences must not blip the lines of a device in use.
  if (binding == status.Requested && Serving(slot)) return;
  status.Requested = binding;
  // The old device is closed first: a port opened exclusively (ppdev, a
  // serial port, a hw: sound device) cannot be opened again while it is held.
  if (slot == DeviceSlot::Speaker) {
    SetSink({});
    SinkOpening opening = OpenSink(binding);
    status.Active = opening.Active;
    SetError(slot, opening.Error.empty() ? std::string() : Prefix(slot, binding) + opening.Error);
    SetSink(std::move(opening));
    return;
  }
  reopen_[Index(slot)] = {};
  SetPortBackend(slot, nullptr);
  const BackendEntry& entry = BackendFor(binding.Kind);
  const DeviceSlot other = slot == DeviceSlot::Lpt1 ? DeviceSlot::Lpt2 : DeviceSlot::Lpt1;
  const std::string wanted = FormatBinding(binding);
  // Refuses a device the other slot is keying, for example "serial:/dev/ttyUSB0" on both. The test
  // covers the kinds that can be plugged in again. This refusal is not queued for a retry: the
  // slot stays simulated until it is bound again.
  if (entry.Replugs && status_[Index(other)].Active == wanted) {
    status.Active = "sim";
    SetError(slot, Prefix(slot, binding) + std::string(SlotName(other)) + " keys " +
                       binding.Argument + " already. Keying the simulated port instead.");
    return;
  }
  PortOpening opening = OpenPort(slot, binding);
  std::string error;
  if (!opening.Opened.Device) {
    opening.Active = "sim";
    // No device and no error text is not a failure: an automatic binding that found no port ends
    // here and keys the simulated port without complaint.
    if (!opening.Opened.Error.empty()) {
      // Both conditions must hold. A serial port that gives ENOENT is tried again 1000 ms later,
      // while one that gives EACCES waits for the operator to bind it again.
      const bool retry = entry.Replugs && Missing(opening.Opened.Errno);
      error = Prefix(slot, binding) + opening.Opened.Error +
              (retry ? KeepsTrying : ". Keying the simulated port instead.");
      if (retry) reopen_[Index(slot)] = {binding, Now() + ReopenInterval};
    }
  }
  status.Active = opening.Active;
  SetError(slot, std::move(error));
  SetPortBackend(slot, std::move(opening.Opened.Device));
}

// Nothing in the slot changes before the new device is open. On a failed return the status, the
// backend and any retry waiting in reopen_ are as they were, and the error goes to the caller
// instead of into the status.
std::string DeviceSet::BindIfOpens(DeviceSlot slot, const DeviceBinding& binding) {
  if (slot == DeviceSlot::Speaker) return Prefix(slot, binding) + "the speaker keys no port.";
  DeviceStatus& status = status_[Index(slot)];
  if (binding == status.Requested && Serving(slot)) return {};
  const std::string keeps = ". " + std::string(SlotName(slot)) + " keeps " +
                            (status.Active == "sim" ? "the simulated port" : status.Active) + ".";
  const DeviceSlot other = slot == DeviceSlot::Lpt1 ? DeviceSlot::Lpt2 : DeviceSlot::Lpt1;
  if (BackendFor(binding.Kind).Replugs && status_[Index(other)].Active == FormatBinding(binding)) {
    return Prefix(slot, binding) + std::string(SlotName(other)) + " keys " + binding.Argument +
           " already" + keeps;
  }
  // Opened beside the old device, which an exclusive one (ppdev, a serial
  // port) lets through only when the two differ.
  PortOpening opening = OpenPort(slot, binding);
  if (!opening.Opened.Device) {
    const std::string why =
        opening.Opened.Error.empty() ? "there is no such device" : opening.Opened.Error;
    return Prefix(slot, binding) + why + keeps;
  }
  // The new device is open, so the slot can switch. SetPortBackend hands it the lines and then
  // closes the old one.
  status.Requested = binding;
  status.Active = opening.Active;
  reopen_[Index(slot)] = {};
  SetError(slot, {});
  SetPortBackend(slot, std::move(opening.Opened.Device));
  return {};
}

// Differs from Failed in asking the sound card directly, before CheckFailures has collected its
// failure. It reads the status text, so it belongs on the controlling thread.
bool DeviceSet::Serving(DeviceSlot slot) {
  if (!status_[Index(slot)].Error.empty()) return false;
  if (slot == DeviceSlot::Speaker) return alsa_ == nullptr || alsa_->FailedErrno() == 0;
  return Port(slot).LastFailure().Errno == 0;
}

void DeviceSet::BindBackend(DeviceSlot slot, std::unique_ptr<PortBackend> backend) {
  DeviceStatus& status = status_[Index(slot)];
  status.Active = backend ? BindingOf(*backend) : "sim";
  // The request is derived from the backend itself, so a later Bind with the same binding finds it
  // serving and leaves it alone. A text that does not parse is recorded as the simulated port.
  status.Requested = ParseBinding(status.Active, slot).value_or(Plain(BindingKind::Sim));
  reopen_[Index(slot)] = {};
  SetError(slot, {});
  SetPortBackend(slot, std::move(backend));
}

// Opens a device without changing the slot; the callers decide what to do with the result. The
// opener is also told which binding the other port has in use.
PortOpening DeviceSet::OpenPort(DeviceSlot slot, const DeviceBinding& binding) {
  const BackendEntry& entry = BackendFor(binding.Kind);
  if (!entry.KeysPort()) {
    PortOpening refused;
    // EINVAL is not among the errors Missing accepts, so Bind does not queue this refusal for a
    // retry.
    refused.Opened.Errno = EINVAL;
    refused.Opened.Error = "this binding cannot key a port";
    return refused;
  }
  const DeviceSlot other = slot == DeviceSlot::Lpt1 ? DeviceSlot::Lpt2 : DeviceSlot::Lpt1;
  return entry.OpenPort(binding, {Sys(), environment_, slot, status_[Index(other)].Active});
}

SinkOpening DeviceSet::OpenSink(const DeviceBinding& binding) {
  const BackendEntry& entry = BackendFor(binding.Kind);
  SinkOpening opening;
  if (entry.SoundsTone()) {
    opening = entry.OpenSink(binding, {Sys(), environment_, DeviceSlot::Speaker, {}});
  } else {
    opening.Error = "this binding cannot sound the side tone";
  }
  // A missing sink is expected for the binding "none" and an error for any other. Clearing Alsa
  // matters because SetSink stores that pointer as alsa_, which must not refer to a sink that does
  // not exist.
  if (!opening.Sink && binding.Kind != BindingKind::None) {
    opening.Alsa = nullptr;
    opening.Active = "none";
    opening.Error += ". No side tone.";
  }
  return opening;
}

void DeviceSet::SetPortBackend(DeviceSlot slot, std::unique_ptr<PortBackend> backend) {
  std::unique_ptr<PortBackend> old;
  {
    std::lock_guard lock(*lock_);
    old = Port(slot).SetBackend(std::move(backend));
  }
  // Destroying the old backend closes it, outside the lock.
}

// speaker_ and alsa_ hold plain pointers to the sink that sink_ owns. All three change under one
// lock, and the old sink is destroyed after it, when nothing here points to it. An empty
// SinkOpening silences the speaker.
void DeviceSet::SetSink(SinkOpening opening) {
  std::unique_ptr<ToneSink> old;
  {
    std::lock_guard lock(*lock_);
    speaker_.SetSink(opening.Sink.get());
    if (opening.Alsa != nullptr) opening.Alsa->SetFailureFd(eventFd_);
    old = std::move(sink_);
    sink_ = std::move(opening.Sink);
    alsa_ = opening.Alsa;
  }
}

std::vector<std::string> DeviceSet::CheckFailures() {
  std::uint64_t count = 0;
  // Emptied before the ports are examined: a failure that arrives later makes the descriptor
  // readable again and is not lost. The descriptor does not block, so a call with nothing pending
  // carries on, and the result can be ignored.
  [[maybe_unused]] const ssize_t r = read(eventFd_, &count, sizeof count);
  std::vector<std::string> messages;
  for (const DeviceSlot slot : {DeviceSlot::Lpt1, DeviceSlot::Lpt2}) {
    ParallelPort::Failure failure;
    std::unique_ptr<PortBackend> failed;
    {
      // The failure record and the failed backend are taken under one lock, so the message
      // describes the device that is removed.
      std::lock_guard lock(*lock_);
      failure = Port(slot).LastFailure();
      if (failure.Errno != 0) failed = Port(slot).TakeFailed();
    }
    if (!failed) continue;
    DeviceStatus& status = status_[Index(slot)];
    // Retries the device that was actually open, not the request: for an automatic binding,
    // Requested would not name the device that failed.
    const std::optional<DeviceBinding> again = ParseBinding(BindingOf(*failed), slot);
    const bool retry = again && BackendFor(again->Kind).Replugs;
    SetError(slot, Prefix(slot, status.Requested) +
                       DeviceErrorText(failed->Info().Kind, failure.Operation,
                                       DeviceNameOf(*failed), failure.Errno) +
                       (retry ? ". Keying moved to the simulated port until the device answers."
                              : ". Keying moved to the simulated port."));
    status.Active = "sim";
    messages.push_back(status.Error);
    // Closed before it is tried again: a USB adapter plugged in again gets
    // its old name only once nothing holds that open.
    failed.reset();
    if (retry) reopen_[Index(slot)] = {*again, Now() + ReopenInterval};
  }
  // The sound card is reported but not queued, as reopen_ serves ports. SetSink comes last because
  // it destroys the sink whose name and errno go into the message.
  if (alsa_ != nullptr && alsa_->FailedErrno() != 0) {
    DeviceStatus& status = status_[Index(DeviceSlot::Speaker)];
    SetError(DeviceSlot::Speaker,
             Prefix(DeviceSlot::Speaker, status.Requested) +
                 DeviceErrorText("alsa", "playing on", alsa_->Name(), alsa_->FailedErrno()) +
                 ". No side tone.");
    status.Active = "none";
    messages.push_back(status.Error);
    SetSink({});
  }
  return messages;
}

// Returns the earliest of the waiting times, so the loop can sleep until then; the other port, if
// due later, is picked up by a following call.
std::optional<DeviceSet::Clock::time_point> DeviceSet::ReopenDue() const {
  std::optional<Clock::time_point> due;
  for (const Reopen& r : reopen_) {
    if (r.Binding && (!due || r.Due < *due)) due = r.Due;
  }
  return due;
}

std::vector<std::string> DeviceSet::ReopenFailed() {
  std::vector<std::string> messages;
  const Clock::time_point now = Now();
  for (const DeviceSlot slot : {DeviceSlot::Lpt1, DeviceSlot::Lpt2}) {
    Reopen& reopen = reopen_[Index(slot)];
    if (!reopen.Binding || now < reopen.Due) continue;
    PortOpening opening = OpenPort(slot, *reopen.Binding);
    if (!opening.Opened.Device) {
      // Counted from this attempt and not from the old due time, so a loop that wakes late makes
      // one attempt instead of catching up on those it missed.
      reopen.Due = now + ReopenInterval;
      continue;
    }
    DeviceStatus& status = status_[Index(slot)];
    // Copied now, because the backend is moved into the port before the message is built.
    const std::string device = DeviceNameOf(*opening.Opened.Device);
    status.Active = opening.Active;
    SetError(slot, {});
    SetPortBackend(slot, std::move(opening.Opened.Device));
    messages.push_back(Prefix(slot, status.Requested) + device + " answers again; keying it.");
    // Ends the retries; an entry left here would have the next call open a device the slot already
    // holds.
    reopen = {};
  }
  return messages;
}
