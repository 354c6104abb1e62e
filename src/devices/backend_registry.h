// The kinds of device a [Devices] binding can name, one entry each: its
// description, how its binding is written, how it is opened for a port slot
// or for the speaker, which devices of its kind this machine offers, how
// port discovery places a port it serves, and the name a network client
// picks it by. ParseBinding, FormatBinding, ListDevices, DeviceSet, port
// discovery and the network's device list all read this table; a new kind
// is one more entry.
//
// Threads: the table is constant, any thread. Opening and listing run on
// the UI thread (or the daemon's main thread), outside the engine lock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine_mutex.h"
#include "core/tone_sink.h"
#include "devices/backend_info.h"
#include "devices/device_binding.h"
#include "devices/device_list.h"
#include "devices/port_backend.h"
#include "devices/sys_calls.h"

class AlsaToneSink;

// What the devices run with: the system calls, what opening one may need
// besides its binding, and the device set's lock and clock.
struct DeviceEnvironment {
  SysCalls* Sys = nullptr;  // nullptr: the kernel's
  // When set, ALSA names are looked up in this configuration instead of the
  // system's (tests bind the null and file plugins).
  std::string AlsaConfig;
  // Opens file:PATH; empty in a program that links no audio-file writer.
  std::function<OpenResult<ToneSink>(const std::string& path)> OpenFileSink;
  // The engine's lock (GetKeyerPlatform().Lock), which the device set takes
  // to hand lines from one backend to another. nullptr: a lock of its own,
  // only for a set that no engine thread drives.
  EngineMutex* Lock = nullptr;
  // The time for retrying failed devices; empty: the steady clock.
  std::function<std::chrono::steady_clock::time_point()> Now;
};

// What the text after the kind's word is.
enum class ArgumentUse {
  None,      // nothing may follow ("auto", "pcspkr", "none")
  Optional,  // a path or name may follow ("sim:PATH", "alsa:NAME")
  Path,      // a path must follow ("ppdev:/dev/parport0")
  Address,   // an I/O address must follow ("direct:0x378")
};

// How port discovery places a port slot bound to the kind.
enum class PortPlacement {
  None,      // the kind keys no port
  RealPort,  // the kernel's parallel port of the slot (parport0 for LPT1)
  OwnBase,   // a port of its own at a free classic base ("Serial port (LPT1)")
  // The real port; LPT1 without one takes the simulated port at a classic
  // base, so the keyer works without hardware.
  RealOrSimulated,
};

struct OpenRequest {
  SysCalls& Sys;
  const DeviceEnvironment& Environment;
  DeviceSlot Slot;
  // The binding the other port slot keys now ("ppdev:/dev/parport0"), so
  // that one device is never opened for both.
  std::string_view OtherPort;
};

struct PortOpening {
  PortOpenResult Opened;  // no device and no error: quietly the simulated port
  std::string Active;     // the binding it keys when opened: "auto"'s choice
};

struct SinkOpening {
  std::unique_ptr<ToneSink> Sink;  // nullptr: no side tone
  AlsaToneSink* Alsa = nullptr;    // Sink, when it is a sound card (it can fail later)
  std::string Active;              // the binding it sounds: "alsa:default" for "auto"
  std::string Error;               // why there is no sink where one was asked for
};

struct BackendEntry {
  BindingKind Kind;
  const BackendInfo* Info;  // Info->Kind is the binding's word
  ArgumentUse Argument;
  const char* DefaultArgument;  // taken when none is written ("alsa" is alsa:default)
  // A device that can go away and come back (a USB adapter unplugged, a
  // module loaded later): while it fails, the device set tries it again.
  bool Replugs;
  PortPlacement Placement;
  const char* PlacedAs;  // discovery's description of an OwnBase port
  // nullptr: the kind cannot key a port / cannot sound the side tone.
  PortOpening (*OpenPort)(const DeviceBinding& binding, const OpenRequest& request);
  SinkOpening (*OpenSink)(const DeviceBinding& binding, const OpenRequest& request);
  // Appends the devices of this kind found here; nullptr: none to offer.
  void (*List)(const DeviceListSources& sources, std::vector<FoundDevice>& out);
  // The name a network client chooses the port by ("ttyUSB0", "null"), or
  // empty: not offered. nullptr: the kind is never offered.
  std::string (*NetworkName)(const DeviceBinding& binding);

  bool KeysPort() const { return OpenPort != nullptr; }
  bool SoundsTone() const { return OpenSink != nullptr; }
};

// Every kind, in the order the Hardware page lists their devices.
std::span<const BackendEntry> BackendRegistry();
// The entry of kind (every BindingKind has one).
const BackendEntry& BackendFor(BindingKind kind);
// The entry whose word is word, matched without regard to case; nullptr.
const BackendEntry* FindBackend(std::string_view word);
// "Title: summary" of the kind a [Devices] value names, for the Hardware
// page; empty when the value names no kind.
std::string KindDescription(std::string_view value);
