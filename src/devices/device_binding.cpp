#include "devices/device_binding.h"

#include <algorithm>
#include <cctype>
#include <charconv>


namespace {

struct KindName {
  std::string_view Name;
  BindingKind Kind;
  bool ForPort;
  bool ForSpeaker;
  bool TakesArgument;
};

constexpr KindName Kinds[] = {
    {"auto", BindingKind::Auto, true, true, false},
    {"sim", BindingKind::Sim, true, true, true},
    {"ppdev", BindingKind::Ppdev, true, false, true},
    {"serial", BindingKind::Serial, true, false, true},
    {"direct", BindingKind::Direct, true, false, true},
    {"alsa", BindingKind::Alsa, false, true, true},
    {"file", BindingKind::File, false, true, true},
    {"pcspkr", BindingKind::PcSpeaker, false, true, false},
    {"none", BindingKind::None, false, true, false},
};

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// "0x378", "$378" or "888"; the base and its two registers must fit.
std::optional<std::uint16_t> ParseAddress(std::string_view s) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  } else if (s.size() > 1 && s[0] == '$') {
    s.remove_prefix(1);
    base = 16;
  }
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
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
  const bool hasArgument = colon != std::string_view::npos;
  const std::string_view argument = hasArgument ? Trim(value.substr(colon + 1)) : "";
  std::string quoted(1, '"');
  quoted.append(value).push_back('"');

  const auto known = std::find_if(std::begin(Kinds), std::end(Kinds),
                                  [&](const KindName& k) { return SameWord(k.Name, word); });
  if (known == std::end(Kinds)) {
    return Fail(error, quoted +
                           " is not a device binding (auto, sim, ppdev:, serial:, direct:, "
                           "alsa:, file:, pcspkr, none)");
  }
  const bool port = slot != DeviceSlot::Speaker;
  if (port ? !known->ForPort : !known->ForSpeaker) {
    return Fail(error, quoted + (port ? " cannot key a port" : " cannot sound the side tone"));
  }
  if (hasArgument && !known->TakesArgument) {
    return Fail(error, quoted + ": " + std::string(known->Name) + " takes no argument");
  }
  DeviceBinding binding{known->Kind, std::string(argument), 0};
  switch (known->Kind) {
    case BindingKind::Ppdev:
    case BindingKind::Serial:
    case BindingKind::File:
      if (argument.empty()) {
        return Fail(error, quoted + ": " + std::string(known->Name) + " needs a path after ':'");
      }
      break;
    case BindingKind::Direct:
      if (const auto address = ParseAddress(argument)) {
        binding.Address = *address;
        binding.Argument.clear();
      } else {
        return Fail(error, quoted + ": direct needs a port address such as 0x378");
      }
      break;
    case BindingKind::Alsa:
      if (binding.Argument.empty()) binding.Argument = "default";
      break;
    default:
      break;
  }
  return binding;
}

std::string FormatBinding(const DeviceBinding& binding) {
  const auto known = std::find_if(std::begin(Kinds), std::end(Kinds),
                                  [&](const KindName& k) { return k.Kind == binding.Kind; });
  std::string text(known->Name);
  if (binding.Kind == BindingKind::Direct) return text + ":" + PortAddressText(binding.Address);
  if (!binding.Argument.empty()) text += ":" + binding.Argument;
  return text;
}

std::string PortAddressText(std::uint16_t address) {
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, address, 16).ptr;
  return "0x" + std::string(digits, end);
}
