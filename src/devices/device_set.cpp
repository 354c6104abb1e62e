#include "devices/device_set.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "devices/alsa_tone_sink.h"
#include "devices/device_error.h"
#include "devices/direct_port.h"
#include "devices/pc_speaker_sink.h"
#include "devices/ppdev_port.h"
#include "devices/serial_port.h"
#include "devices/sim_tone_sink.h"
#include "keyer/engine.h"

namespace {

constexpr std::size_t Index(DeviceSlot slot) {
  return static_cast<std::size_t>(slot);
}

DeviceBinding Plain(BindingKind kind) {
  DeviceBinding binding;
  binding.Kind = kind;
  return binding;
}

// Errors that mean there is no such device: "auto" then quietly takes the
// simulated port. Any other error (no permission, busy) is worth telling.
bool Absent(int err) {
  return err == ENOENT || err == ENODEV || err == ENXIO;
}

std::string Prefix(DeviceSlot slot, const DeviceBinding& binding) {
  return std::string(SlotName(slot)) + " (" + FormatBinding(binding) + "): ";
}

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

}  // namespace

DeviceSet::DeviceSet(IoSpace& io, std::uint16_t lpt1Base, std::uint16_t lpt2Base,
                     DeviceEnvironment environment)
    : io_(io),
      environment_(std::move(environment)),
      eventFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  lpt1_.SetFailureFd(eventFd_);
  lpt2_.SetFailureFd(eventFd_);
  status_[Index(DeviceSlot::Lpt1)] = {Plain(BindingKind::Sim), "sim", {}};
  status_[Index(DeviceSlot::Lpt2)] = {Plain(BindingKind::Sim), "sim", {}};
  status_[Index(DeviceSlot::Speaker)] = {Plain(BindingKind::None), "none", {}};
  EngineLock lock;
  io_.Map(lpt1Base, 3, &lpt1_);
  io_.Map(lpt2Base, 3, &lpt2_);
  speaker_.MapAt(io_);
}

DeviceSet::~DeviceSet() {
  std::unique_ptr<PortBackend> backend1;
  std::unique_ptr<PortBackend> backend2;
  std::unique_ptr<ToneSink> sink;
  {
    EngineLock lock;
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
  if (eventFd_ >= 0) close(eventFd_);
}

SysCalls& DeviceSet::Sys() const {
  return environment_.Sys != nullptr ? *environment_.Sys : SystemCalls();
}

ParallelPort& DeviceSet::Port(DeviceSlot slot) {
  return slot == DeviceSlot::Lpt2 ? lpt2_ : lpt1_;
}

const DeviceStatus& DeviceSet::Status(DeviceSlot slot) const {
  return status_[Index(slot)];
}

void DeviceSet::Bind(DeviceSlot slot, std::string_view value) {
  std::string error;
  if (const auto binding = ParseBinding(value, slot, &error)) {
    Bind(slot, *binding);
    return;
  }
  const bool port = slot != DeviceSlot::Speaker;
  DeviceStatus& status = status_[Index(slot)];
  status.Requested = Plain(port ? BindingKind::Sim : BindingKind::None);
  status.Active = port ? "sim" : "none";
  status.Error = std::string(SlotName(slot)) + ": " + error +
                 (port ? ". Keying the simulated port instead." : ". No side tone.");
  if (port) {
    SetPortBackend(slot, nullptr);
  } else {
    SetSink({});
  }
}

void DeviceSet::Bind(DeviceSlot slot, const DeviceBinding& binding) {
  DeviceStatus& status = status_[Index(slot)];
  // Applying unchanged preferences must not blip the lines of a device in use.
  if (binding == status.Requested && Serving(slot)) return;
  status.Requested = binding;
  // The old device is closed first: a port opened exclusively (ppdev, a hw:
  // sound device) cannot be opened again while it is held.
  if (slot == DeviceSlot::Speaker) {
    SetSink({});
    SinkChoice choice = OpenSink(binding);
    status.Active = choice.Active;
    status.Error = choice.Error.empty() ? std::string() : Prefix(slot, binding) + choice.Error;
    SetSink(std::move(choice));
    return;
  }
  SetPortBackend(slot, nullptr);
  std::string active;
  PortOpenResult opened = OpenPort(slot, binding, active);
  status.Error.clear();
  if (!opened.Device) {
    active = "sim";
    if (!opened.Error.empty()) {
      status.Error = Prefix(slot, binding) + opened.Error + ". Keying the simulated port instead.";
    }
  }
  status.Active = active;
  SetPortBackend(slot, std::move(opened.Device));
}

bool DeviceSet::Serving(DeviceSlot slot) {
  if (!status_[Index(slot)].Error.empty()) return false;
  if (slot == DeviceSlot::Speaker) return alsa_ == nullptr || alsa_->FailedErrno() == 0;
  return Port(slot).LastFailure().Errno == 0;
}

void DeviceSet::BindBackend(DeviceSlot slot, std::unique_ptr<PortBackend> backend) {
  DeviceStatus& status = status_[Index(slot)];
  status.Active = backend ? BindingOf(*backend) : "sim";
  status.Requested = ParseBinding(status.Active, slot).value_or(Plain(BindingKind::Sim));
  status.Error.clear();
  SetPortBackend(slot, std::move(backend));
}

PortOpenResult DeviceSet::OpenPort(DeviceSlot slot, const DeviceBinding& binding,
                                   std::string& active) {
  active = FormatBinding(binding);
  switch (binding.Kind) {
    case BindingKind::Auto: {
      const std::string path = slot == DeviceSlot::Lpt1 ? "/dev/parport0" : "/dev/parport1";
      const DeviceSlot other = slot == DeviceSlot::Lpt1 ? DeviceSlot::Lpt2 : DeviceSlot::Lpt1;
      if (status_[Index(other)].Active == "ppdev:" + path) return {};  // the other slot's port
      PortOpenResult opened = PpdevBackend::Open(Sys(), path);
      if (opened.Device) active = "ppdev:" + path;
      if (Absent(opened.Errno)) opened.Error.clear();
      return opened;
    }
    case BindingKind::Sim:
      return SimulatedBackend::Open(SimOptions{binding.Argument});
    case BindingKind::Ppdev:
      return PpdevBackend::Open(Sys(), binding.Argument);
    case BindingKind::Serial:
      return SerialBackend::Open(Sys(), binding.Argument);
    case BindingKind::Direct:
      return DirectBackend::Open(Sys(), binding.Address);
    default: {
      PortOpenResult refused;
      refused.Errno = EINVAL;
      refused.Error = "this binding cannot key a port";
      return refused;
    }
  }
}

DeviceSet::SinkChoice DeviceSet::OpenSink(const DeviceBinding& binding) {
  SinkChoice choice;
  choice.Active = FormatBinding(binding);
  std::string error;
  switch (binding.Kind) {
    case BindingKind::Auto:
    case BindingKind::Alsa: {
      const std::string name = binding.Kind == BindingKind::Auto ? "default" : binding.Argument;
      auto opened = AlsaToneSink::Open(name, environment_.AlsaConfig);
      choice.Active = "alsa:" + name;
      choice.Alsa = opened.Device.get();
      choice.Sink = std::move(opened.Device);
      error = std::move(opened.Error);
      break;
    }
    case BindingKind::Sim: {
      auto opened = SimToneSink::Open(binding.Argument);
      choice.Sink = std::move(opened.Device);
      error = std::move(opened.Error);
      break;
    }
    case BindingKind::File: {
      if (!environment_.OpenFileSink) {
        error = "audio files are written by tavok-render, not by the keyer";
        break;
      }
      auto opened = environment_.OpenFileSink(binding.Argument);
      choice.Sink = std::move(opened.Device);
      error = std::move(opened.Error);
      break;
    }
    case BindingKind::PcSpeaker: {
      auto opened = PcSpeakerSink::Open(Sys());
      choice.Sink = std::move(opened.Device);
      error = std::move(opened.Error);
      break;
    }
    case BindingKind::None:
      break;
    default:
      error = "this binding cannot sound the side tone";
      break;
  }
  if (!choice.Sink && binding.Kind != BindingKind::None) {
    choice.Alsa = nullptr;
    choice.Active = "none";
    choice.Error = error + ". No side tone.";
  }
  return choice;
}

void DeviceSet::SetPortBackend(DeviceSlot slot, std::unique_ptr<PortBackend> backend) {
  std::unique_ptr<PortBackend> old;
  {
    EngineLock lock;
    old = Port(slot).SetBackend(std::move(backend));
  }
  // Destroying the old backend closes it, outside the lock.
}

void DeviceSet::SetSink(SinkChoice choice) {
  std::unique_ptr<ToneSink> old;
  {
    EngineLock lock;
    speaker_.SetSink(choice.Sink.get());
    if (choice.Alsa != nullptr) choice.Alsa->SetFailureFd(eventFd_);
    old = std::move(sink_);
    sink_ = std::move(choice.Sink);
    alsa_ = choice.Alsa;
  }
}

std::vector<std::string> DeviceSet::CheckFailures() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t r = read(eventFd_, &count, sizeof count);
  std::vector<std::string> messages;
  for (const DeviceSlot slot : {DeviceSlot::Lpt1, DeviceSlot::Lpt2}) {
    ParallelPort::Failure failure;
    std::unique_ptr<PortBackend> failed;
    {
      EngineLock lock;
      failure = Port(slot).LastFailure();
      if (failure.Errno != 0) failed = Port(slot).TakeFailed();
    }
    if (!failed) continue;
    DeviceStatus& status = status_[Index(slot)];
    status.Error = Prefix(slot, status.Requested) +
                   DeviceErrorText(failed->Info().Kind, failure.Operation, DeviceNameOf(*failed),
                                   failure.Errno) +
                   ". Keying moved to the simulated port.";
    status.Active = "sim";
    messages.push_back(status.Error);
  }
  if (alsa_ != nullptr && alsa_->FailedErrno() != 0) {
    DeviceStatus& status = status_[Index(DeviceSlot::Speaker)];
    status.Error = Prefix(DeviceSlot::Speaker, status.Requested) +
                   DeviceErrorText("alsa", "playing on", alsa_->Name(), alsa_->FailedErrno()) +
                   ". No side tone.";
    status.Active = "none";
    messages.push_back(status.Error);
    SetSink({});
  }
  return messages;
}
