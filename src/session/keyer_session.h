// One keyer session, for every program (the window, tavokd, tavok-render):
// it binds the engine to its platform, discovers the ports, opens the
// devices the [Devices] bindings name, starts the engine (KeyerInit), loads
// the settings file and applies the settings in their fixed order, loads the
// code table, runs the front-ends registered with it (the network server, a
// WinKeyer port, ...), chooses a keying device by name, and shuts down in
// order: front-ends stopped, KeyerClose, the paddle thread joined, the
// devices closed (every line released), the engine unbound.
//
// The preferences dialog and the main window reach it as a PrefSession.
//
// Works with: the engine's operations, the settings record and its file,
// port discovery, DeviceSet. No Qt.
//
// Threads: the owner's thread (the UI thread, or a program's main thread),
// for every call. Front-ends hand what comes on their own threads over to
// it (RemoteHost).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/io_space.h"
#include "devices/device_list.h"
#include "devices/device_set.h"
#include "settings/apply_settings.h"
#include "settings/ini_file.h"
#include "settings/pref_session.h"
#include "settings/settings_file.h"

class EngineMutex;
class KeyerSession;
class TickTimer;

// A way into the engine besides the window's keyboard. Registered with
// AddFrontEnd; started by StartFrontEnds, once the engine runs with the
// settings applied and the code table is final; applied again after each
// ApplySettings; stopped before KeyerClose, so no client keys behind it.
// Every call on the session's thread.
class SessionFrontEnd {
 public:
  virtual ~SessionFrontEnd() = default;
  // A short name ("network"), for FrontEndStateOf.
  virtual std::string_view Name() const = 0;
  virtual FrontEndState Start(KeyerSession& session) = 0;
  virtual FrontEndState ApplySettings(KeyerSession& session) = 0;
  virtual void Stop() = 0;
  // The state as it stands now, for a front-end whose state changes between
  // applies (a client connecting); nothing: the last start's or apply's.
  virtual std::optional<FrontEndState> CurrentState() const { return std::nullopt; }
};

struct KeyerSessionOptions {
  // The settings file. Empty: none is read or written; the settings are
  // GivenPrefs (or TPrefs' defaults), the bindings "auto", [Network] and
  // [WinKeyer] off.
  std::string SettingsPath;
  std::optional<TPrefs> GivenPrefs;
  std::string ProcRoot = "/proc";   // where the kernel lists the parallel ports
  DeviceListSources DeviceSources;  // what the Hardware page and ESC 8 offer

  // The engine's platform. BindEngine false: the engine keeps the binding it
  // has (a test's). Io nullptr: the session's own I/O space.
  bool BindEngine = true;
  EngineMutex* Lock = nullptr;
  TickTimer* Timer = nullptr;
  IoSpace* Io = nullptr;
  // Opens the devices the bindings name on Io, with LPT1 and LPT2 where
  // discovery placed them. False: the I/O space keeps what is mapped on it.
  bool OpenDevices = true;
  DeviceEnvironment Devices;
  // Bindings for this run in place of [Devices]' own, by DeviceSlot (tavokd
  // --device): opened at start and never saved; an edit of the slot's
  // binding (the Hardware page) replaces one.
  std::array<std::optional<std::string>, 3> BindingOverrides;
  // Where sysfs is, for telling the machine's console (tests: a folder).
  std::string SysDir = "/sys";
  // LPT1's and LPT2's control registers in place of discovery.
  std::optional<std::array<std::uint16_t, 2>> LptControlPort;
  PaddlePolling Paddle = PaddlePolling::Thread;
  // The engine's state afresh when the session binds it and when it ends
  // (a program that runs the engine more than once: the render tool).
  bool FreshEngine = false;
  // At start, one line per slot saying what it keys and why (DeviceSlotLine)
  // in place of the devices' errors alone (tavokd).
  bool ReportDeviceLines = false;

  // One line for standard error, without the program's name: the devices'
  // errors, the settings file's, a front-end's.
  std::function<void(const std::string&)> Report;
};

// The device names a client may choose (ESC 8), each with the [Devices]
// binding it stands for: the listed ports by their name in /dev
// ("parport0", "ttyUSB0") and "null", the simulated port. KeyerSession
// leaves out the machine's console.
std::vector<std::pair<std::string, std::string>> RemoteDeviceChoices(
    const std::vector<FoundDevice>& found);

class KeyerSession final : public PrefSession {
 public:
  explicit KeyerSession(KeyerSessionOptions options);
  // ShutDown, if it has not run.
  ~KeyerSession() override;
  KeyerSession(const KeyerSession&) = delete;
  KeyerSession& operator=(const KeyerSession&) = delete;

  // StartKeyer, then ApplySettings: the whole start-up of a program without
  // the preferences dialog.
  void Start();
  // Front-ends start in the order they were added. The session does not own
  // them; each must outlive it or be stopped by ShutDown first.
  void AddFrontEnd(SessionFrontEnd& frontEnd);
  // Binds the keying slot (LPT2 when Prefs.Port is 1, else LPT1) to the
  // device a client chose by name (RemoteDeviceChoices) for this run: the
  // operator's binding stays what Bindings() shows and SaveSettings writes.
  // A device that fails to open, or that is the machine's console, leaves
  // the slot keying what it keyed. Returns the error (empty when the device
  // serves), or nothing for an unlisted name or without devices.
  std::optional<std::string> SelectDevice(const std::string& name);
  // The names SelectDevice takes: the listed devices but the console.
  std::vector<std::string> DeviceChoiceNames() const;
  // Whether the device the engine keys on (the CW port, and LPT1 when PTT
  // control is on, which carries PTT) has failed, so that what it keys goes
  // nowhere near the transmitter. Any thread, while the front-ends run.
  bool KeyingFailed() const noexcept;
  // The slot the key line is on: LPT2 when Prefs.Port is 1, else LPT1.
  DeviceSlot KeyingSlot() const;
  // A line on what the slot keys and why (DeviceSlotLine), and one per slot.
  std::string DeviceLine(DeviceSlot slot) const;
  std::vector<std::string> DeviceLines() const;
  // Reports the devices that failed while in use. Call it when
  // DeviceEventFd is readable (it empties it).
  void CheckDeviceFailures();
  // Tries again the failed devices whose retry is due, re-binding each one
  // that answers; what happened goes to Report.
  void ReopenDueDevices();
  // Milliseconds until a failed device is next tried (0 when one is due
  // now); -1 while none waits.
  int DeviceRetryInMs() const;
  // Readable once a device has failed (DeviceSet::EventFd); -1 before
  // StartKeyer and after ShutDown, or without devices.
  int DeviceEventFd() const { return devices_ ? devices_->EventFd() : -1; }
  // CloseKeyer, then the paddle thread joined, the devices closed and the
  // engine unbound. Once.
  void ShutDown();

  DeviceSet* Devices() { return devices_ ? &*devices_ : nullptr; }
  const TPrefs& Settings() const;
  bool KeyerClosed() const { return closed_; }

  // PrefSession.
  void StartKeyer() override;
  void ApplySettings() override;
  std::string SaveSettings() override;
  char DecimalSeparator() const override { return decimalSeparator_; }
  DeviceBindings& Bindings() override { return bindings_; }
  NetworkSettings& Network() override { return network_; }
  WinKeyerSettings& WinKeyer() override { return winKeyer_; }
  std::string SettingsFolder() const override;
  std::string DeviceError(DeviceSlot slot) const override;
  std::optional<DeviceStatus> DeviceState(DeviceSlot slot) const override;
  std::vector<FoundDevice> FoundDevices() const override;
  std::optional<FrontEndState> FrontEndStateOf(std::string_view name) const override;
  CodeTableLoad LoadCodeTable(const std::string& path) override;
  void StartFrontEnds() override;
  void CloseKeyer() override;

 private:
  struct Registered {
    SessionFrontEnd* FrontEnd;
    std::optional<FrontEndState> State;
  };

  void Report(const std::string& line) const;
  void Record(Registered& r, FrontEndState state);
  // The binding a slot is served by: this run's, else the operator's.
  const std::string& ServedBinding(DeviceSlot slot);
  bool IsConsole(const std::string& binding) const;

  KeyerSessionOptions options_;
  IoSpace ownIo_;
  IoSpace& io_;
  std::optional<IniFile> ini_;
  char decimalSeparator_;
  std::array<std::uint16_t, 2> lptControlPort_{};
  DeviceBindings bindings_;         // as edited and saved
  DeviceBindings appliedBindings_;  // bindings_ as last applied
  DeviceBindings boundBindings_;    // as the devices were last bound
  // This run's binding of a slot in place of bindings_' (the command line's,
  // a client's choice), until the operator edits the slot's.
  struct RunBinding {
    std::string Binding;
    std::string ChosenBy;  // DeviceSlotLine's words: "on the command line"
  };
  std::array<std::optional<RunBinding>, 3> runBindings_;
  // What KeyingFailed looks at, set on the session's thread.
  std::atomic<DeviceSlot> cwSlot_{DeviceSlot::Lpt1};
  std::atomic<bool> pttOnLpt1_{false};
  NetworkSettings network_;
  WinKeyerSettings winKeyer_;
  std::optional<DeviceSet> devices_;
  std::vector<Registered> frontEnds_;
  bool started_ = false;  // KeyerInit has run
  bool frontEndsStarted_ = false;
  bool closed_ = false;
  bool shutDown_ = false;
};
