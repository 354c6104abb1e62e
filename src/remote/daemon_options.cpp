/*
 * Turns the command line into a DaemonOptions, driven by the Rows table. ParseDaemonOptions splits
 * an argument into an option and its value, finds the row, and calls the row's Apply, which checks
 * the value and stores it. An Apply returns an empty string for success and an error text
 * otherwise; the first error ends the parse and discards what was stored so far. The usage text is
 * laid out from the same rows.
 */
#include "remote/daemon_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

#include "settings/network_settings.h"

#ifndef TAVOK_VERSION
// Has to be a string literal, because DaemonVersionLine joins it to "tavokd " by literal
// concatenation.
#define TAVOK_VERSION "unknown"
#endif

namespace {

constexpr const char* SeeHelp = "; see tavokd --help";

// "" when value is a whole number from lo to hi (stored in out); else what
// the option takes.
template <typename T>
std::string Whole(std::string_view option, const std::string& value, const char* what, long lo,
                  long hi, T& out) {
  // Read as a long and checked against the range before it is narrowed to T, so 65536 for a port
  // is refused instead of wrapping to 0.
  long v = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, v);
  // from_chars takes no leading blank or plus sign, and ptr != end refuses trailing characters:
  // "6790x" stops at the x.
  if (value.empty() || ec != std::errc() || ptr != end || v < lo || v > hi) {
    return std::string(option) + " takes " + what + " from " + std::to_string(lo) + " to " +
           std::to_string(hi) + ", not \"" + value + "\"";
  }
  out = static_cast<T>(v);
  return {};
}

// Compares without regard to case, so "lpt1" names LPT1. The casts keep tolower away from negative
// char values, for which it is undefined.
bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Settings(DaemonOptions& o, const std::string& v) {
  if (v.empty()) return "--settings needs a file name";
  o.SettingsPath = v;
  return {};
}

std::string Port(DaemonOptions& o, const std::string& v) {
  std::int32_t port = 0;
  std::string error = Whole("--port", v, "a UDP port number", 1, 65535, port);
  // Stored only on success, so that an unset Port keeps meaning "as the settings file says".
  if (error.empty()) o.Port = port;
  return error;
}

std::string Address(DaemonOptions& o, const std::string& v) {
  if (!IsNumericAddress(v)) {
    return "--address takes a numeric IPv4 or IPv6 address (no host name), not \"" + v + "\"";
  }
  o.Address = v;
  return {};
}

// SLOT=BINDING: the [Devices] key and a value as that section takes it.
std::string Device(DaemonOptions& o, const std::string& v) {
  const std::size_t eq = v.find('=');
  // Without an '=', eq is npos and name is the whole argument; the test for npos below then
  // refuses it even if it names a slot.
  const std::string_view name = std::string_view(v).substr(0, eq);
  std::optional<DeviceSlot> slot;
  for (const DeviceSlot s : {DeviceSlot::Lpt1, DeviceSlot::Lpt2, DeviceSlot::Speaker}) {
    if (SameWord(name, SlotName(s))) slot = s;
  }
  if (eq == std::string::npos || !slot) {
    return "--device takes SLOT=BINDING, SLOT one of LPT1, LPT2 and Speaker, not \"" + v + "\"";
  }
  // Split at the first '=' only, so a binding may itself contain one.
  const std::string binding = v.substr(eq + 1);
  std::string why;
  if (!ParseBinding(binding, *slot, &why)) return "--device \"" + v + "\": " + why;
  // The text is stored as typed; ParseBinding serves here only to check it. The slot's enumerator
  // value is the index, so Devices needs one element per slot.
  o.Devices[static_cast<std::size_t>(*slot)] = binding;
  return {};
}

std::string Speed(DaemonOptions& o, const std::string& v) {
  std::uint16_t wpm = 0;
  std::string error = Whole("--speed", v, "words per minute", 1, 60, wpm);
  if (error.empty()) o.Wpm = wpm;
  return error;
}

std::string WinKeyer(DaemonOptions& o, const std::string& v) {
  if (v.empty()) return "--winkeyer needs the path of the link to make";
  o.WinKeyerLink = v;
  return {};
}

std::string Verbose(DaemonOptions& o, const std::string&) {
  o.Verbose = true;
  return {};
}

// A template, so that each action gets a plain function that fits the Apply pointer in its row.
template <DaemonAction A>
std::string Action(DaemonOptions& o, const std::string&) {
  // A later action replaces an earlier one: "--help --version" ends as Version.
  o.Action = A;
  return {};
}

// One option. Value decides more than the usage text: when it is nullptr the parser refuses an
// attached value and leaves the next argument alone.
struct OptionRow {
  const char* Long;
  char Short;         // 0: none
  const char* Value;  // what the value is called in the usage; nullptr: takes none
  const char* Help;
  std::string (*Apply)(DaemonOptions&, const std::string& value);
};

// cwdaemon's short names where they mean the same (-p, -s, -h, -V).
constexpr OptionRow Rows[] = {
    {"settings", 0, "FILE", "read FILE instead of the keyer's settings file", Settings},
    {"port", 'p', "N", "listen on UDP port N (1 to 65535), over [Network] Port", Port},
    {"address", 0, "ADDR", "listen on the numeric address ADDR, over [Network] Address", Address},
    {"device", 0, "SLOT=BINDING", "key SLOT (LPT1, LPT2, Speaker) through BINDING, as in [Devices]",
     Device},
    {"speed", 's', "WPM", "start at WPM words per minute (1 to 60), over [Settings] Speed", Speed},
    {"winkeyer", 0, "PATH", "serve the WinKeyer protocol on a pseudo-terminal linked at PATH",
     WinKeyer},
    {"verbose", 0, nullptr, "each request and each text keyed, timed, on standard error", Verbose},
    {"list-devices", 0, nullptr, "list what this computer could key, with the bindings",
     Action<DaemonAction::ListDevices>},
    {"help", 'h', nullptr, "this text", Action<DaemonAction::Help>},
    {"version", 'V', nullptr, "the version", Action<DaemonAction::Version>},
};

// Matches the full name only; an abbreviation such as "--verb" is unknown.
const OptionRow* FindLong(std::string_view name) {
  for (const OptionRow& row : Rows) {
    if (name == row.Long) return &row;
  }
  return nullptr;
}

const OptionRow* FindShort(char c) {
  for (const OptionRow& row : Rows) {
    if (row.Short != 0 && row.Short == c) return &row;
  }
  return nullptr;
}

std::string Names(const OptionRow& row) {
  // The four blanks stand in for "-p, ", so the long names line up in the usage.
  std::string names = row.Short != 0 ? std::string("-") + row.Short + ", " : "    ";
  names += std::string("--") + row.Long;
  if (row.Value != nullptr) names += std::string(" ") + row.Value;
  return names;
}

}  // namespace

std::optional<DaemonOptions> ParseDaemonOptions(const std::vector<std::string>& arguments,
                                                std::string* error) {
  DaemonOptions options;
  std::string failure;
  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size() && failure.empty(); ++i) {
    const std::string& arg = arguments[i];
    // There are no positional arguments, so a lone "-", an empty argument and whatever follows
    // "--" are errors.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      failure = "unexpected argument \"" + arg + "\"";
      break;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionRow* row = nullptr;
    std::optional<std::string> attached;
    std::string shown;
    if (arg[1] == '-') {
      const std::size_t eq = arg.find('=');
      shown = arg.substr(0, eq);
      // "--port=6790" gives "--port" and "6790". "--settings=" attaches an empty value, which is
      // not the same as none: it goes to Apply and is refused there, and the next argument is not
      // consumed.
      if (eq != std::string::npos) attached = arg.substr(eq + 1);
      row = FindLong(std::string_view(shown).substr(2));
    } else {
      shown = arg.substr(0, 2);
      // "-p6790" attaches "6790". Short options cannot be bundled: "-hV" reads as -h with the
      // value "V" and is refused.
      if (arg.size() > 2) attached = arg.substr(2);
      row = FindShort(arg[1]);
    }
    if (row == nullptr) {
      failure = "unknown option \"" + shown + "\"";
    } else if (row->Value == nullptr) {
      failure = attached ? shown + " takes no value" : row->Apply(options, {});
    } else if (attached) {
      failure = row->Apply(options, *attached);
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken whatever it looks like, so "--speed -5" is reported as a value
      // out of range, not as an unknown option. The increment keeps the loop from reading the
      // value as an option.
      failure = row->Apply(options, arguments[++i]);
    } else {
      failure = shown + " needs a value (" + row->Value + ")";
    }
  }
  if (!failure.empty()) {
    *error = failure + SeeHelp;
    return std::nullopt;
  }
  return options;
}

std::string DaemonUsage() {
  std::size_t width = 0;
  // The widest name column sets the width, so the padding below is at least two blanks and its
  // unsigned subtraction cannot wrap.
  for (const OptionRow& row : Rows) width = std::max(width, Names(row).size());
  std::string usage =
      "usage: tavokd [OPTION]...\n"
      "Tavok's keyer without a window, keyed over UDP by the cwdaemon protocol.\n";
  for (const OptionRow& row : Rows) {
    const std::string names = Names(row);
    usage += "  " + names + std::string(width + 2 - names.size(), ' ') + row.Help + "\n";
  }
  usage +=
      "A value may follow an '=' (--port=6790). Options hold for this run only:\n"
      "the settings file is never changed by them.\n"
      "See tavokd(1).\n";
  return usage;
}

std::string DaemonVersionLine() {
  return "tavokd " TAVOK_VERSION;
}
