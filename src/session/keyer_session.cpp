/*
 * Runs one keyer session from reading the settings to releasing the devices. StartKeyer loads the
 * settings, binds the devices and initializes the engine; ApplySettings then passes the current
 * settings to devices, engine and running front ends; StartFrontEnds is a separate step. A slot's
 * binding has two layers, the operator's setting and an optional choice for this run from the
 * command line or a network client, and ServedBinding picks between them. CloseKeyer and ShutDown
 * each act only once, so the destructor can follow an explicit shutdown.
 */
#include "session/keyer_session.h"

#include <algorithm>
#include <chrono>

#include "devices/backend_registry.h"
#include "devices/console_check.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/paddle.h"
#include "session/device_lines.h"
#include "settings/port_discovery.h"

namespace {

constexpr std::size_t Index(DeviceSlot slot) {
  return static_cast<std::size_t>(slot);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> RemoteDeviceChoices(
    const std::vector<FoundDevice>& found) {
  // Each kind names its devices as a client knows them: the name in /dev,
  // "null" for the simulated port; kinds without such a name are not offered.
  std::vector<std::pair<std::string, std::string>> choices;
  for (const FoundDevice& d : found) {
    if (d.Role != DeviceRole::Port) continue;
    const std::optional<DeviceBinding> binding = ParseBinding(d.Binding, DeviceSlot::Lpt1);
    if (!binding) continue;
    const BackendEntry& entry = BackendFor(binding->Kind);
    if (entry.NetworkName == nullptr) continue;
    std::string name = entry.NetworkName(*binding);
    // Two found devices can yield the same name; the first one keeps it, so a name leads to one
    // binding.
    const bool taken = std::any_of(choices.begin(), choices.end(),
                                   [&](const auto& choice) { return choice.first == name; });
    if (!name.empty() && !taken) choices.emplace_back(std::move(name), d.Binding);
  }
  return choices;
}

KeyerSession::KeyerSession(KeyerSessionOptions options)
    : options_(std::move(options)),
      io_(options_.Io != nullptr ? *options_.Io : ownIo_),
      decimalSeparator_(UserDecimalSeparator()) {
  if (!options_.SettingsPath.empty()) ini_.emplace(options_.SettingsPath);
  if (options_.BindEngine) {
    if (options_.FreshEngine) ResetEngine();
    SetKeyerPlatform({&io_, options_.Timer, options_.Lock});
  }
}

KeyerSession::~KeyerSession() {
  ShutDown();
}

void KeyerSession::Report(const std::string& line) const {
  // Dropping empty lines here lets callers pass an error text without first checking that there is
  // one.
  if (!line.empty() && options_.Report) options_.Report(line);
}

const TPrefs& KeyerSession::Settings() const {
  return options_.GivenPrefs ? *options_.GivenPrefs : Prefs;
}

void KeyerSession::StartKeyer() {
  if (ini_) {
    bindings_ = LoadDeviceBindings(*ini_);
    network_ = LoadNetworkSettings(*ini_);
    winKeyer_ = LoadWinKeyerSettings(*ini_);
  }
  for (DeviceSlot slot : DeviceSlots) {
    runBindings_[Index(slot)].reset();
    if (const auto& given = options_.BindingOverrides[Index(slot)]) {
      runBindings_[Index(slot)] = RunBinding{*given, "on the command line"};
    }
  }
  // served is what gets bound. bindings_ keeps the operator's own values, so SaveSettings does not
  // write a command-line choice into the file.
  DeviceBindings served = bindings_;
  for (DeviceSlot slot : DeviceSlots) BindingOf(served, slot) = ServedBinding(slot);
  if (options_.LptControlPort) {
    lptControlPort_ = *options_.LptControlPort;
  } else {
    DiscoverLptPorts(ListPortDevices(options_.ProcRoot, served));
    lptControlPort_ = LptControlPort;
  }
  if (options_.OpenDevices) {
    const std::array<std::uint16_t, 2> bases = PortSlotBases(lptControlPort_);
    DeviceEnvironment environment = options_.Devices;
    // The device set hands lines between backends under the engine's lock.
    if (environment.Lock == nullptr) environment.Lock = GetKeyerPlatform().Lock;
    devices_.emplace(io_, bases[0], bases[1], std::move(environment));
    for (DeviceSlot slot : DeviceSlots) devices_->Bind(slot, BindingOf(served, slot));
    if (options_.ReportDeviceLines) {
      for (const std::string& line : DeviceLines()) Report(line);
    } else {
      for (DeviceSlot slot : DeviceSlots) Report(devices_->Status(slot).Error);
    }
  }
  // ApplySettings compares against these two: the operator's bindings as last taken over, and the
  // bindings in force, overrides included.
  appliedBindings_ = bindings_;
  boundBindings_ = served;
  KeyerInit(1);
  started_ = true;
  if (ini_ && !options_.GivenPrefs) {
    const SettingsLoad loaded = LoadSettings(*ini_, decimalSeparator_);
    Report(loaded.Error);
    for (const std::string& note : loaded.Replaced) Report(note);
  }
}

void KeyerSession::ApplySettings() {
  if (devices_) {
    for (DeviceSlot slot : DeviceSlots) {
      // The operator's edit of a slot replaces this run's binding of it;
      // unedited, a client's or the command line's choice stays.
      const std::string& wanted = BindingOf(bindings_, slot);
      std::string& applied = BindingOf(appliedBindings_, slot);
      // Example: the settings say auto and the command line gave direct:0x378. wanted and applied
      // are both auto, so the override stays. Once the operator enters another value they differ,
      // the override is dropped, and ServedBinding yields the new value for the check below.
      if (wanted != applied) runBindings_[Index(slot)].reset();
      applied = wanted;
      std::string& bound = BindingOf(boundBindings_, slot);
      // Only a changed binding is bound again, so applying unrelated settings leaves the device
      // alone.
      if (ServedBinding(slot) != bound) devices_->Bind(slot, ServedBinding(slot));
      bound = ServedBinding(slot);
    }
  }
  ApplyPrefsToEngine(Settings(), lptControlPort_, options_.Paddle);
  // KeyingFailed reads this copy and the next one instead of the settings, so both must be
  // refreshed whenever settings are applied.
  cwSlot_.store(KeyingSlot());
  pttOnLpt1_.store(Settings().PTTEnabled);
  if (!frontEndsStarted_) return;
  for (Registered& r : frontEnds_) Record(r, r.FrontEnd->ApplySettings(*this));
}

void KeyerSession::Start() {
  StartKeyer();
  ApplySettings();
}

std::string KeyerSession::SaveSettings() {
  if (!ini_) return {};
  // Every section in one replacement of the file: a save cut short leaves
  // the old file or the new one, never a mix.
  ini_->BeginUpdate();
  ::SaveSettings(*ini_, decimalSeparator_);
  SaveDeviceBindings(*ini_, bindings_);
  SaveNetworkSettings(*ini_, network_);
  SaveWinKeyerSettings(*ini_, winKeyer_);
  return ini_->EndUpdate().Error;
}

std::string KeyerSession::SettingsFolder() const {
  const std::string& path = options_.SettingsPath;
  const std::size_t slash = path.find_last_of('/');
  // A bare file name such as tavok.INI gives "." and an empty path gives an empty string. Below,
  // /tavok.INI gives "/" and /home/op/tavok.INI gives /home/op.
  if (slash == std::string::npos) return path.empty() ? std::string() : std::string(".");
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string KeyerSession::DeviceError(DeviceSlot slot) const {
  return devices_ ? devices_->Status(slot).Error : std::string();
}

std::optional<DeviceStatus> KeyerSession::DeviceState(DeviceSlot slot) const {
  if (!devices_) return std::nullopt;
  return devices_->Status(slot);
}

std::vector<FoundDevice> KeyerSession::FoundDevices() const {
  return ListDevices(options_.DeviceSources);
}

// Gives no value for an unknown name or a front end not started yet. Otherwise the front end's own
// current state comes first, and the one recorded at its last start or settings change is the
// fallback.
std::optional<FrontEndState> KeyerSession::FrontEndStateOf(std::string_view name) const {
  for (const Registered& r : frontEnds_) {
    if (r.FrontEnd->Name() != name) continue;
    if (!r.State) return std::nullopt;
    if (std::optional<FrontEndState> now = r.FrontEnd->CurrentState()) return now;
    return r.State;
  }
  return std::nullopt;
}

CodeTableLoad KeyerSession::LoadCodeTable(const std::string& path) {
  return LoadCodeTableFile(path.empty() ? FindCodeTableFile(options_.SettingsPath) : path);
}

// Only the address is kept, so the front end must live until CloseKeyer has stopped it. One added
// after StartFrontEnds is started at once.
void KeyerSession::AddFrontEnd(SessionFrontEnd& frontEnd) {
  frontEnds_.push_back({&frontEnd, std::nullopt});
  if (frontEndsStarted_) Record(frontEnds_.back(), frontEnd.Start(*this));
}

void KeyerSession::Record(Registered& r, FrontEndState state) {
  if (state.Error) Report(state.Text);
  r.State = std::move(state);
}

void KeyerSession::StartFrontEnds() {
  if (frontEndsStarted_ || closed_) return;
  frontEndsStarted_ = true;
  for (Registered& r : frontEnds_) Record(r, r.FrontEnd->Start(*this));
}

const std::string& KeyerSession::ServedBinding(DeviceSlot slot) {
  const std::optional<RunBinding>& run = runBindings_[Index(slot)];
  return run ? run->Binding : BindingOf(bindings_, slot);
}

bool KeyerSession::IsConsole(const std::string& binding) const {
  const std::optional<DeviceBinding> parsed = ParseBinding(binding, DeviceSlot::Lpt1);
  // Only serial and ppdev bindings are checked against the console; other kinds, and text that
  // does not parse, count as no console.
  if (!parsed || (parsed->Kind != BindingKind::Serial && parsed->Kind != BindingKind::Ppdev)) {
    return false;
  }
  SysCalls& sys = options_.Devices.Sys != nullptr ? *options_.Devices.Sys : SystemCalls();
  return IsConsoleDevice(sys, parsed->Argument, options_.SysDir);
}

// No value means that the name is not on offer or there is no device set. An empty string means
// the slot now has the device, and any other text says why it does not.
std::optional<std::string> KeyerSession::SelectDevice(const std::string& name) {
  if (!devices_) return std::nullopt;
  const DeviceSlot slot = KeyingSlot();
  for (const auto& [choice, binding] : RemoteDeviceChoices(FoundDevices())) {
    if (choice != name) continue;
    if (IsConsole(binding)) {
      return "A network client's choice " + name + " is not keyed: it is this machine's console. " +
             std::string(SlotName(slot)) + " keeps what it keys.";
    }
    const std::optional<DeviceBinding> parsed = ParseBinding(binding, slot);
    if (!parsed) return std::nullopt;
    std::string error = devices_->BindIfOpens(slot, *parsed);
    if (error.empty()) {
      runBindings_[Index(slot)] = RunBinding{binding, "by a network client (ESC 8 " + name + ")"};
      // Recorded as bound so that the next ApplySettings finds ServedBinding unchanged and does
      // not bind the slot again. After a failure both records keep the earlier binding.
      BindingOf(boundBindings_, slot) = binding;
    }
    return error;
  }
  return std::nullopt;
}

// Leaves out the console, which SelectDevice would refuse, so that clients are not offered it.
std::vector<std::string> KeyerSession::DeviceChoiceNames() const {
  std::vector<std::string> names;
  for (const auto& [name, binding] : RemoteDeviceChoices(FoundDevices())) {
    if (!IsConsole(binding)) names.push_back(name);
  }
  return names;
}

bool KeyerSession::KeyingFailed() const noexcept {
  if (!devices_) return false;
  // PTT can sit on a different port from the keying. With Port 1 the keying is on LPT2, yet a
  // failed LPT1 still counts while PTT is enabled.
  return devices_->Failed(cwSlot_.load()) ||
         (pttOnLpt1_.load() && devices_->Failed(DeviceSlot::Lpt1));
}

DeviceSlot KeyerSession::KeyingSlot() const {
  return Settings().Port == 1 ? DeviceSlot::Lpt2 : DeviceSlot::Lpt1;
}

std::string KeyerSession::DeviceLine(DeviceSlot slot) const {
  if (!devices_) return {};
  const std::optional<RunBinding>& run = runBindings_[Index(slot)];
  return DeviceSlotLine(slot, devices_->Status(slot),
                        run ? run->ChosenBy : "in " + options_.SettingsPath);
}

std::vector<std::string> KeyerSession::DeviceLines() const {
  std::vector<std::string> lines;
  if (!devices_) return lines;
  for (DeviceSlot slot : DeviceSlots) lines.push_back(DeviceLine(slot));
  return lines;
}

void KeyerSession::CheckDeviceFailures() {
  if (!devices_) return;
  for (const std::string& message : devices_->CheckFailures()) Report(message);
}

void KeyerSession::ReopenDueDevices() {
  if (!devices_) return;
  for (const std::string& message : devices_->ReopenFailed()) Report(message);
}

int KeyerSession::DeviceRetryInMs() const {
  if (!devices_) return -1;
  const std::optional<DeviceSet::Clock::time_point> due = devices_->ReopenDue();
  if (!due) return -1;
  // Rounded up so that a caller waiting this long does not wake too early: 0.4 ms left gives 1,
  // not 0. An overdue retry gives 0, and 120 seconds is cut to 60000. The -1 above means that no
  // retry is due.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - devices_->Now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60'000));
}

// Stop is called on each registered front end, started or not, so it must cope with both.
// KeyerClose runs only if KeyerInit did.
void KeyerSession::CloseKeyer() {
  if (closed_) return;
  closed_ = true;
  // Before KeyerClose: a client must not switch PTT on behind it.
  for (Registered& r : frontEnds_) r.FrontEnd->Stop();
  if (started_) KeyerClose();
}

void KeyerSession::ShutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  CloseKeyer();
  // After KeyerClose: a paddle thread left polling into the end would be a
  // crash. Then the devices close, releasing every line once more.
  PaddleClose();
  devices_.reset();
  if (options_.BindEngine) {
    // The engine's platform holds the address of io_, which may be this session's own object, so
    // it must be cleared before the session is gone.
    SetKeyerPlatform({});
    if (options_.FreshEngine) ResetEngine();
  }
}
