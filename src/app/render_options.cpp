/*
 * Turns the render tool's arguments into RenderOptions. ParseRenderArgs walks the arguments once,
 * finds each option in the table from Specs() and lets its Apply function check and store the
 * value. Errors are strings, empty meaning success, and the first one stops the walk. The options
 * may be partly filled by then, so a caller must look at Error before using them.
 */
#include "app/render_options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>

#include "devices/audio_file_sink.h"

// Nothing ties this text to Specs() or to the defaults in RenderOptions: a new option, range or
// default has to be changed here by hand as well.
const char* const RenderUsage =
    "usage: tavok-render [options] [TEXT]\n"
    "Keys TEXT (UTF-8; standard input when TEXT is absent) through Tavok's keyer on a simulated\n"
    "clock, as a fast typist would type it, and writes what was keyed.\n"
    "  -o, --output FILE     the side tone as mono audio; the extension picks the format:\n"
    "                        .wav, .flac, .ogg or .mp3\n"
    "  --rate HZ             the audio's sample rate, 8000 to 192000 (48000)\n"
    "  --edges FILE          every line change as CSV, \"-\" for standard output: "
    "time_ms,line,value\n"
    "                        (line: key, ptt, aux, tone; the tone's value in Hz, 0 when off)\n"
    "  --wpm N               speed (25)          --weight P       weight in % (50)\n"
    "  --pitch HZ            side tone (800)     --no-sidetone\n"
    "  --ptt                 PTT control on      --ptt-delay MS / --ptt-hold MS (0 / 0)\n"
    "  --cq                  send the text as a repeating CQ call, as the CQ button does\n"
    "  --loop-max N          CQ passes (15)      --loop-interval S  seconds between passes (2)\n"
    "  --call CALL           read the text as a stored message: \"$C\" is CALL, bracketed "
    "prosigns\n"
    "  --exact               send lower-case letters as typed; without it a letter whose lower\n"
    "                        case has no code (the prosigns a, b, k, s and the commands p, q, u\n"
    "                        have one) is sent as its capital\n"
    "  --codes FILE          a code-table file applied over the built-in table\n"
    "  --paddle FILE         paddle contacts on LPT1, one \"time_ms state\" a line (state: none,\n"
    "                        dit, dah, both); with it no text is needed\n"
    "  --max-seconds S       stop after S seconds of keyer time (600)\n"
    "  -h, --help            this text           --version        the version\n"
    "Standard input, the paddle script and the code-table file are read up to 16 MiB each.\n";

namespace {

// Parses a whole number in [lo, hi]; returns "" or the error.
template <typename T>
std::string Whole(const std::string& name, const std::string& value, long lo, long hi, T& out) {
  // Parsed as long and compared before the cast, so a value too big for T is refused instead of
  // wrapped. This holds only while the caller's lo and hi themselves fit T.
  long v = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, v);
  // The ptr test refuses trailing characters, as in "25x". from_chars skips no blanks and takes no
  // plus sign, so " 25" and "+25" fail too.
  if (value.empty() || ec != std::errc() || ptr != end || v < lo || v > hi) {
    return name + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
           ", not \"" + value + "\"";
  }
  out = static_cast<T>(v);
  return "";
}

// As Whole, but fractions such as "2.5" pass. With the loop interval's bound of 4294967 s the
// largest value is 4294967000 ms, which still fits 32 bits.
std::string Seconds(const std::string& name, const std::string& value, double hi, double& out) {
  double v = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, v);
  // from_chars also reads "inf" and "nan". A NaN compares false with both bounds, so only isfinite
  // stops it.
  if (value.empty() || ec != std::errc() || ptr != end || !std::isfinite(v) || v < 0 || v > hi) {
    // The cast prints the bound without the six decimals to_string gives a double, so hi should be
    // a whole number.
    return name + " takes a number of seconds from 0 to " + std::to_string(static_cast<long>(hi)) +
           ", not \"" + value + "\"";
  }
  out = v;
  return "";
}

// One option. Long is kept without its dashes, and Apply returns "" or the error; for an option
// without a value it is called with an empty string.
struct OptionSpec {
  const char* Long;
  char Short;  // 0 for none
  bool TakesValue;
  std::function<std::string(RenderOptions&, const std::string&)> Apply;
};

// Built once and never changed, so the pointers FindLong and FindShort return stay valid. Help and
// version are not in it; ParseRenderArgs handles them before the lookup.
const std::vector<OptionSpec>& Specs() {
  using O = RenderOptions;
  using V = const std::string&;
  static const std::vector<OptionSpec> specs = {
      {"output", 'o', true,
       [](O& o, V v) {
         o.OutputPath = v;
         return std::string();
       }},
      {"rate", 0, true,
       [](O& o, V v) {
         return Whole("--rate", v, AudioFileSink::MinSampleRate, AudioFileSink::MaxSampleRate,
                      o.SampleRate);
       }},
      {"exact", 0, false,
       [](O& o, V) {
         o.Exact = true;
         return std::string();
       }},
      {"edges", 0, true,
       [](O& o, V v) {
         o.EdgesPath = v;
         return std::string();
       }},
      {"wpm", 0, true, [](O& o, V v) { return Whole("--wpm", v, 1, 60, o.Wpm); }},
      {"weight", 0, true, [](O& o, V v) { return Whole("--weight", v, 0, 100, o.WeightPercent); }},
      // Below 19 Hz the interval timer's divisor no longer fits its 16 bits.
      {"pitch", 0, true, [](O& o, V v) { return Whole("--pitch", v, 19, 2499, o.PitchHz); }},
      {"no-sidetone", 0, false,
       [](O& o, V) {
         o.SideTone = false;
         return std::string();
       }},
      {"ptt", 0, false,
       [](O& o, V) {
         o.Ptt = true;
         return std::string();
       }},
      {"ptt-delay", 0, true,
       [](O& o, V v) { return Whole("--ptt-delay", v, 0, 65535, o.PttDelayMs); }},
      {"ptt-hold", 0, true,
       [](O& o, V v) { return Whole("--ptt-hold", v, 0, 65535, o.PttHoldMs); }},
      {"cq", 0, false,
       [](O& o, V) {
         o.Cq = true;
         return std::string();
       }},
      {"loop-max", 0, true, [](O& o, V v) { return Whole("--loop-max", v, 0, 65535, o.LoopMax); }},
      // The interval is kept in 32-bit ticks of 1 ms.
      {"loop-interval", 0, true,
       [](O& o, V v) { return Seconds("--loop-interval", v, 4294967.0, o.LoopIntervalS); }},
      {"call", 0, true,
       [](O& o, V v) {
         o.CallSign = v;
         return std::string();
       }},
      {"codes", 0, true,
       [](O& o, V v) {
         o.CodesPath = v;
         return std::string();
       }},
      {"paddle", 0, true,
       [](O& o, V v) {
         o.PaddlePath = v;
         return std::string();
       }},
      {"max-seconds", 0, true,
       [](O& o, V v) { return Seconds("--max-seconds", v, 1e9, o.MaxSeconds); }},
  };
  return specs;
}

const OptionSpec* FindLong(std::string_view name) {
  for (const OptionSpec& s : Specs()) {
    // The whole name must match; shortened names are not accepted.
    if (name == s.Long) return &s;
  }
  return nullptr;
}

const OptionSpec* FindShort(char c) {
  for (const OptionSpec& s : Specs()) {
    // 0 marks an option without a short form and must not match any character.
    if (s.Short != 0 && s.Short == c) return &s;
  }
  return nullptr;
}

}  // namespace

ParsedRenderArgs ParseRenderArgs(const std::vector<std::string>& args) {
  ParsedRenderArgs parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size() && parsed.Error.empty(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument are too short for an option and count as TEXT. A text that
    // starts with a dash needs "--" before it.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      // Text is optional, so an empty TEXT still counts as given and a second one is refused.
      if (parsed.Options.Text) {
        parsed.Error = "more than one TEXT: quote the text, or give it on standard input";
      } else {
        parsed.Options.Text = arg;
      }
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      // The walk goes on, so a bad option after --help still sets Error; the caller decides which
      // of the two comes first.
      parsed.Help = true;
      continue;
    }
    if (arg == "--version") {
      parsed.Version = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    std::optional<std::string> inlineValue;
    std::string shown;
    if (arg[1] == '-') {
      const std::size_t eq = arg.find('=');
      // The name starts after the two dashes, hence eq - 2: in "--wpm=30" eq is 5, which gives the
      // 3 characters "wpm" and the value "30".
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      // "--wpm=" gives an empty value, not a missing one: the next argument is not taken, and
      // Whole refuses the empty string.
      if (eq != std::string::npos) inlineValue = arg.substr(eq + 1);
      spec = FindLong(name);
      shown = "--" + name;
    } else {
      spec = FindShort(arg[1]);
      // The rest of the argument is the value as it stands: "-oa.wav" gives "a.wav", but
      // "-o=a.wav" gives "=a.wav". Short options can therefore not be joined in one argument.
      if (arg.size() > 2) inlineValue = arg.substr(2);
      shown = arg.substr(0, 2);
    }
    if (spec == nullptr) {
      parsed.Error = "unknown option " + shown;
    } else if (!spec->TakesValue) {
      if (inlineValue) {
        // Reached by "--ptt=1", for example; dropping the value silently would hide a mistake.
        parsed.Error = shown + " takes no value";
      } else {
        parsed.Error = spec->Apply(parsed.Options, "");
      }
    } else if (inlineValue) {
      parsed.Error = spec->Apply(parsed.Options, *inlineValue);
    } else if (i + 1 < args.size()) {
      // Takes the next argument whatever it looks like, and the increment keeps the loop from
      // reading it again. This lets "--edges -" work, but "-o --exact" writes to a file named
      // "--exact".
      parsed.Error = spec->Apply(parsed.Options, args[++i]);
    } else {
      parsed.Error = shown + " needs a value";
    }
  }
  return parsed;
}
