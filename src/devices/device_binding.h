// The [Devices] section of the settings file: which backend serves LPT1,
// LPT2 and the speaker. Values:
//
//   auto                  LPT1: /dev/parport0 when it opens, else simulated;
//                         LPT2: /dev/parport1 likewise; speaker: alsa:default
//   sim, sim:PATH         simulated port or speaker, PATH logging each change
//   ppdev:/dev/parport0   a parallel port through ppdev
//   serial:/dev/ttyUSB0   a serial port's modem lines
//   direct:0x378          direct port I/O at that base (root)
//   alsa, alsa:NAME       an ALSA playback device ("alsa" is alsa:default)
//   file:PATH             an audio file (rendered by tavok-render)
//   pcspkr                the real PC speaker (root)
//   none                  no side tone
//
// The kind before the colon is matched without regard to case; the rest is
// kept as written. Plain functions on text: any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view DevicesSection = "Devices";
inline constexpr std::string_view Lpt1Key = "LPT1";
inline constexpr std::string_view Lpt2Key = "LPT2";
inline constexpr std::string_view SpeakerKey = "Speaker";

enum class DeviceSlot { Lpt1, Lpt2, Speaker };

enum class BindingKind { Auto, Sim, Ppdev, Serial, Direct, Alsa, File, PcSpeaker, None };

struct DeviceBinding {
  BindingKind Kind = BindingKind::Auto;
  std::string Argument;       // path, ALSA name; empty where the kind takes none
  std::uint16_t Address = 0;  // direct: the port's base
  bool operator==(const DeviceBinding&) const = default;
};

// Parses one value for slot; nullopt with a message in *error when the value
// is malformed or names a backend that cannot serve the slot (a sound card
// for LPT1, a serial port for the speaker).
std::optional<DeviceBinding> ParseBinding(std::string_view text, DeviceSlot slot,
                                          std::string* error = nullptr);

// The value as it is written back: "sim:/tmp/keying.csv", "direct:0x378".
std::string FormatBinding(const DeviceBinding& binding);

// "LPT1", "LPT2", "Speaker": the key of slot.
std::string_view SlotName(DeviceSlot slot);

// "0x378" for 888: the form a direct: binding takes.
std::string PortAddressText(std::uint16_t address);
