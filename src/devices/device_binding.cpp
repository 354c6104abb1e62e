/*
 * Turns the text of a [Devices] value into a DeviceBinding and back, with the backend registry as
 * the single source of words and argument rules. ParseBinding splits at the first colon, finds the
 * kind, checks that it can serve the slot, then applies the kind's argument rule. FormatBinding
 * writes the normalized form, in which equal bindings give equal text.
 */
#include "devices/device_binding.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "devices/backend_registry.h"

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// "0x378", "$378" or "888"; the base and its two registers must fit.
std::optional<std::uint16_t> ParseAddress(std::string_view s) {
  int base = 10;
  // A bare "0x" is too short to lose its prefix, so it is read as decimal and refused at the "x".
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  } else if (s.size() > 1 && s[0] == '$') {
    s.remove_prefix(1);
    base = 16;
  }
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  // The end test refuses trailing text such as "888h", and ec catches numbers too large for
  // unsigned. The highest base, 0xFFFD, puts its second register at 0xFFFF, the last port.
  if (ec != std::errc{} || end != s.data() + s.size() || value == 0 || value > 0xFFFD) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::optional<DeviceBinding> Fail(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
  return std::nullopt;
}

}  // namespace

std::string_view SlotName(DeviceSlot slot) {
  switch (slot) {
    case DeviceSlot::Lpt1:
      return Lpt1Key;
    case DeviceSlot::Lpt2:
      return Lpt2Key;
    case DeviceSlot::Speaker:
      return SpeakerKey;
  }
  return {};
}

std::optional<DeviceBinding> ParseBinding(std::string_view text, DeviceSlot slot,
                                          std::string* error) {
  const std::string_view value = Trim(text);
  const std::size_t colon = value.find(':');
  const std::string_view word = Trim(value.substr(0, colon));
  // Kept apart from an empty argument so that "auto:" is refused although nothing follows the
  // colon.
  const bool hasArgument = colon != std::string_view::npos;
  const std::string_view argument = hasArgument ? Trim(value.substr(colon + 1)) : "";
  std::string quoted(1, '"');
  quoted.append(value).push_back('"');

  const BackendEntry* known = FindBackend(word);
  if (known == nullptr) {
    std::string words;
    for (const BackendEntry& entry : BackendRegistry()) {
      words.append(words.empty() ? "" : ", ").append(entry.Info->Kind);
      // The colon marks the words that can take an argument: the list starts "auto, ppdev:,
      // serial:".
      if (entry.Argument != ArgumentUse::None) words.push_back(':');
    }
    return Fail(error, quoted + " is not a device binding (" + words + ")");
  }
  const std::string name = known->Info->Kind;
  const bool port = slot != DeviceSlot::Speaker;
  if (port ? !known->KeysPort() : !known->SoundsTone()) {
    return Fail(error, quoted + (port ? " cannot key a port" : " cannot sound the side tone"));
  }
  DeviceBinding binding{known->Kind, std::string(argument), 0};
  switch (known->Argument) {
    case ArgumentUse::None:
      if (hasArgument) return Fail(error, quoted + ": " + name + " takes no argument");
      break;
    case ArgumentUse::Optional:
      // Both "alsa" and "alsa:" become alsa:default, while "sim" has no default and keeps an empty
      // argument.
      if (binding.Argument.empty() && known->DefaultArgument != nullptr) {
        binding.Argument = known->DefaultArgument;
      }
      break;
    case ArgumentUse::Path:
      if (argument.empty()) return Fail(error, quoted + ": " + name + " needs a path after ':'");
      break;
    case ArgumentUse::Address:
      if (const auto address = ParseAddress(argument)) {
        binding.Address = *address;
        // The number alone now carries the address, so "direct:888" and "direct:$378" compare
        // equal and both format as "direct:0x378".
        binding.Argument.clear();
      } else {
        return Fail(error, quoted + ": " + name + " needs a port address such as 0x378");
      }
      break;
  }
  return binding;
}

std::string FormatBinding(const DeviceBinding& binding) {
  const BackendEntry& entry = BackendFor(binding.Kind);
  std::string text(entry.Info->Kind);
  if (entry.Argument == ArgumentUse::Address) return text + ":" + PortAddressText(binding.Address);
  if (!binding.Argument.empty()) text += ":" + binding.Argument;
  return text;
}

std::string PortAddressText(std::uint16_t address) {
  // A 16-bit value needs at most four hex digits, so to_chars cannot run out of room.
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, address, 16).ptr;
  return "0x" + std::string(digits, end);
}
