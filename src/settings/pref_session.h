// What the preferences dialog and the main window ask of the keyer session
// (the KeyerSession of src/session/ implements it): the keyer's start-up,
// the settings applied and saved, the devices' bindings and state, the
// front-ends' state. The dialog keeps the start-up's order by calling it:
// StartKeyer when it is created, then ApplySettings. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devices/device_binding.h"
#include "devices/device_list.h"
#include "devices/device_set.h"
#include "encoding/code_table_file.h"
#include "settings/network_settings.h"
#include "settings/settings_file.h"
#include "settings/winkeyer_settings.h"

// What a front-end reports after a start or an apply: a line for the
// preferences ("Listening on ... port ...", "Off.") or what went wrong.
struct FrontEndState {
  std::string Text;
  bool Error = false;
};

class PrefSession {
 public:
  virtual ~PrefSession() = default;

  // Port discovery, the devices the [Devices] bindings name, KeyerInit, and
  // the settings file loaded into Prefs and MessageText. Once.
  virtual void StartKeyer() = 0;
  // Rebinds the devices whose binding was edited, pushes Prefs into the
  // engine in the fixed order (the paddle thread started or stopped), and
  // applies the front-ends again once they run.
  virtual void ApplySettings() = 0;
  // Writes Prefs, MessageText, the bindings, [Network] and [WinKeyer].
  // Returns the failure, naming the file and the reason, or an empty text.
  virtual std::string SaveSettings() = 0;
  // The separator the settings file's decimals use.
  virtual char DecimalSeparator() const = 0;

  // The [Devices] bindings, the [Network] and the [WinKeyer] settings as
  // edited and saved; ApplySettings and SaveSettings take them from here.
  virtual DeviceBindings& Bindings() = 0;
  virtual NetworkSettings& Network() = 0;
  virtual WinKeyerSettings& WinKeyer() = 0;
  // The settings file's folder, where the WinKeyer link goes without a
  // runtime folder (WinKeyerLinkOf); empty without a settings file.
  virtual std::string SettingsFolder() const = 0;
  // What went wrong with a slot's device, or an empty text.
  virtual std::string DeviceError(DeviceSlot slot) const = 0;
  // A slot's device as it stands (the binding asked for, the one in use, its
  // error); nothing when the session opened no devices.
  virtual std::optional<DeviceStatus> DeviceState(DeviceSlot slot) const = 0;
  // The devices the Hardware page offers.
  virtual std::vector<FoundDevice> FoundDevices() const = 0;
  // A front-end's state as it stands (after its last start or apply, or as
  // it has changed since: a client connecting); nothing before it started
  // or for a name not registered.
  virtual std::optional<FrontEndState> FrontEndStateOf(std::string_view name) const = 0;

  // The code-table file, loaded over the built-in table. An empty path:
  // "TAVOK.COD" where FindCodeTableFile finds it (the current folder, else
  // beside the settings file).
  virtual CodeTableLoad LoadCodeTable(const std::string& path) = 0;
  // Starts the front-ends, once the code table is final (they read it).
  virtual void StartFrontEnds() = 0;
  // Stops the front-ends, then KeyerClose. Once; later calls do nothing.
  virtual void CloseKeyer() = 0;
};
