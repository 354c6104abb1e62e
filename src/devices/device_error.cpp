/*
 * Builds the line an operator reads when a device cannot be opened or stops working. A constant
 * table pairs a device kind and an errno value with advice; DeviceErrorFix looks a pair up, and
 * DeviceErrorText joins the operation, the device, the system's own error text and that advice.
 * The advice consists of views of string literals, so a view handed out stays valid for the life
 * of the program.
 */
#include "devices/device_error.h"

#include <cerrno>
#include <cstring>

namespace {

struct Fix {
  std::string_view Kind;  // empty: any kind
  int Errno;
  std::string_view Text;
};

constexpr std::string_view LpGroup =
    "add your user to the group lp (sudo usermod -aG lp $USER) and log in again";
constexpr std::string_view DialoutGroup =
    "add your user to the group dialout (sudo usermod -aG dialout $USER) and log in again";
constexpr std::string_view UnloadLp =
    "another driver holds the port: unload the lp module (sudo modprobe -r lp)";
constexpr std::string_view LoadPpdev =
    "load the ppdev module (sudo modprobe ppdev) and check that the port exists";
constexpr std::string_view PlugAdapter = "plug the adapter in or check the device name";
constexpr std::string_view AdapterGone =
    "the device stopped answering (unplugged?): plug it in again";
constexpr std::string_view NeedsRootPpdev =
    "direct port I/O needs root: run as root, or bind the port as ppdev (group lp) instead";
constexpr std::string_view NoPortIo =
    "this system does not allow direct port I/O: bind the port as ppdev instead";
constexpr std::string_view NeedsRootSpeaker =
    "the PC speaker needs root: run as root, or use the sound card (alsa:default)";
constexpr std::string_view NoSpeakerIo =
    "this system does not allow direct port I/O: use the sound card (alsa:default)";

// No two rows share both kind and errno, so their order has no effect; a second row for the same
// pair would be hidden by the first. EACCES and EPERM have separate rows even where the remedy is
// the same, as for ppdev.
constexpr Fix Fixes[] = {
    {"ppdev", EACCES, LpGroup},
    {"ppdev", EPERM, LpGroup},
    {"ppdev", EBUSY, UnloadLp},
    {"ppdev", ENOENT, LoadPpdev},
    {"ppdev", ENODEV, LoadPpdev},
    {"ppdev", ENXIO, LoadPpdev},
    {"ppdev", EIO, AdapterGone},
    {"serial", EACCES, DialoutGroup},
    {"serial", EPERM, DialoutGroup},
    {"serial", EBUSY,
     "another program holds {device} (fuser -v {device} names it): close that program or bind "
     "another port"},
    {"serial", ENOENT, PlugAdapter},
    {"serial", ENODEV, PlugAdapter},
    {"serial", ENXIO, PlugAdapter},
    {"serial", EIO, AdapterGone},
    {"serial", ENOTTY, "this is not a serial port with modem lines"},
    {"serial", EINVAL, "this is not a serial port with modem lines"},
    {"direct", EPERM, NeedsRootPpdev},
    {"direct", EACCES, NeedsRootPpdev},
    {"direct", ENOSYS, NoPortIo},
    {"direct", EINVAL, NoPortIo},
    {"pcspkr", EPERM, NeedsRootSpeaker},
    {"pcspkr", EACCES, NeedsRootSpeaker},
    {"pcspkr", ENOSYS, NoSpeakerIo},
    {"pcspkr", EINVAL, NoSpeakerIo},
    {"alsa", ENOENT, "no such sound device: pick one from the list (aplay -L shows them)"},
    {"alsa", EBUSY, "another program holds the sound device: use alsa:default"},
    {"alsa", EACCES, "add your user to the group audio and log in again"},
    {"alsa", ENODEV, "the sound device is gone: plug it in and bind it again"},
    {"sim", ENOENT, "the log file's folder does not exist"},
    {"sim", EACCES, "the log file or its folder is not writable"},
};

}  // namespace

std::string_view DeviceErrorFix(std::string_view kind, int err) {
  for (const Fix& f : Fixes) {
    if (f.Kind == kind && f.Errno == err) return f.Text;
  }
  // A pair without a row, such as "alsa" with EPERM, is an ordinary case: DeviceErrorText then
  // ends after the strerror text.
  return {};
}

std::string DeviceErrorText(std::string_view kind, std::string_view operation,
                            std::string_view device, int err) {
  std::string text;
  text.append(operation);
  if (!device.empty()) text.append(" ").append(device);
  text.append(": ").append(std::strerror(err));
  std::string_view fix = DeviceErrorFix(kind, err);
  if (fix.empty()) return text;
  text.append("; ");
  // A fix may name the device: "{device}" stands for it.
  constexpr std::string_view Placeholder = "{device}";
  // Each pass copies the advice up to the placeholder, then the device, and cuts both off the
  // front of the view. The serial EBUSY advice holds two placeholders and so takes two passes;
  // what follows the last one is appended after the loop. The inserted device name is not searched
  // again, so the loop ends whatever the name contains.
  for (std::size_t at; (at = fix.find(Placeholder)) != std::string_view::npos;) {
    text.append(fix.substr(0, at)).append(device.empty() ? "the device" : device);
    fix.remove_prefix(at + Placeholder.size());
  }
  return text.append(fix);
}
