/*
 * Checks one datagram and turns it into a RemoteRequest. ParseRemoteRequest tests size, line ends
 * and characters in that order, then passes an escape request to Escape, which picks the rule for
 * its code; numeric codes go through Numeric and WholeNumber. A refusal at any stage comes back as
 * kind Dropped with its reason. The rest of the code words datagrams and reasons for a log and
 * converts the weighting.
 */
#include "remote/remote_request.h"

#include <optional>

namespace {

constexpr std::int32_t MinWpm = 4;  // cwdaemon's range; the engine takes 1..60
constexpr std::int32_t MaxWpm = 60;
constexpr std::int32_t MaxPitchHz = 2499;  // the engine keeps pitches below 2500
constexpr std::int32_t MaxTuneSeconds = 10;
constexpr std::int32_t MaxPttDelayMs = 50;
// Numbers saturate here: large enough to be out of every range, small enough
// never to overflow while digits keep coming.
constexpr std::int64_t Saturated = 1'000'000'000;

bool Printable(char c) {
  return c >= 32 && c <= 126;
}

// A whole number as cwdaemon's strtol-based reading takes it: leading blanks,
// an optional sign, at least one digit, nothing behind.
std::optional<std::int64_t> WholeNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // Catches an empty value, blanks alone and a sign without digits.
  if (i == s.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    // value is at most 1,000,000,000 before this step, so the result is at most 10,000,000,009,
    // well within 64 bits, and is then cut back.
    value = value * 10 + (s[i] - '0');
    if (value > Saturated) value = Saturated;
  }
  return negative ? -value : value;
}

// Kind already defaults to Dropped, so only the reason is set.
RemoteRequest Dropped(RemoteDrop why) {
  RemoteRequest r;
  r.Drop = why;
  return r;
}

RemoteRequest Simple(RemoteRequestKind kind) {
  RemoteRequest r;
  r.Kind = kind;
  return r;
}

RemoteRequest WithText(RemoteRequestKind kind, std::string_view text) {
  RemoteRequest r;
  r.Kind = kind;
  r.Text = std::string(text);
  return r;
}

// A numeric request whose value must lie in [low, high].
RemoteRequest Numeric(RemoteRequestKind kind, std::string_view value, std::int64_t low,
                      std::int64_t high) {
  const std::optional<std::int64_t> n = WholeNumber(value);
  if (!n) return Dropped(RemoteDrop::Malformed);
  if (*n < low || *n > high) return Dropped(RemoteDrop::OutOfRange);
  RemoteRequest r;
  r.Kind = kind;
  // Fits: the ranges passed in reach at most Saturated, which is below the 32-bit limit.
  r.Value = static_cast<std::int32_t>(*n);
  return r;
}

// code is the character after ESC, value the rest, blanks included. Codes that take no value
// ignore whatever follows them, so ESC 4 with trailing text still aborts.
RemoteRequest Escape(char code, std::string_view value) {
  using K = RemoteRequestKind;
  switch (code) {
    case '0':
      return Simple(K::Reset);
    case '2':
      return Numeric(K::Speed, value, MinWpm, MaxWpm);
    case '3':
      return Numeric(K::Tone, value, 0, MaxPitchHz);
    case '4':
      return Simple(K::Abort);
    case '5':
      return Simple(K::Exit);
    case '6':
      return Simple(K::WordMode);
    case '7':
      return Numeric(K::Weight, value, -50, 50);
    case '8':
      if (value.empty()) return Dropped(RemoteDrop::Malformed);
      return WithText(K::Device, value);
    case 'a': {
      // The bounds are those WholeNumber saturates at, so no number is out of range here; only a
      // value that is not a number is dropped.
      RemoteRequest r = Numeric(K::Ptt, value, -Saturated, Saturated);
      if (r.Kind == K::Ptt) r.Value = r.Value != 0 ? 1 : 0;  // any other number is on
      return r;
    }
    case 'c':
      return Numeric(K::Tune, value, 0, MaxTuneSeconds);
    case 'd': {
      RemoteRequest r = Numeric(K::PttDelay, value, 0, Saturated);
      // 80 becomes 50, while a negative delay has already been dropped as out of range.
      if (r.Kind == K::PttDelay && r.Value > MaxPttDelayMs) r.Value = MaxPttDelayMs;
      return r;
    }
    case 'h':
      return WithText(K::Reply, value);
    case '9':
    case 'b':
    case 'e':
    case 'f':
    case 'g':
      // Known codes are told apart from unknown ones so that the log gives the right reason.
      return Dropped(RemoteDrop::Unsupported);
    default:
      return Dropped(RemoteDrop::Malformed);
  }
}

}  // namespace

RemoteRequest ParseRemoteRequest(std::string_view datagram) {
  // Measured before the line end is trimmed: 255 characters with CR and LF make 257 bytes and are
  // refused.
  if (datagram.size() > MaxDatagramBytes) return Dropped(RemoteDrop::Oversized);
  while (!datagram.empty() && (datagram.back() == '\r' || datagram.back() == '\n')) {
    datagram.remove_suffix(1);
  }
  if (datagram.empty()) return Dropped(RemoteDrop::Empty);
  const bool escape = datagram.front() == EscapeByte;
  // Only the leading ESC is exempt; a second one further on makes the datagram Binary.
  for (std::size_t i = escape ? 1 : 0; i < datagram.size(); ++i) {
    if (!Printable(datagram[i])) return Dropped(RemoteDrop::Binary);
  }
  if (!escape) return WithText(RemoteRequestKind::Text, datagram);
  if (datagram.size() < 2) return Dropped(RemoteDrop::Malformed);
  return Escape(datagram[1], datagram.substr(2));
}

std::string RemoteDatagramText(std::string_view datagram) {
  constexpr std::size_t Shown = 80;
  constexpr char Hex[] = "0123456789abcdef";
  const bool escape = !datagram.empty() && datagram.front() == EscapeByte;
  std::string text = escape ? "ESC" : "\"";
  const auto append = [&](char c) {
    if (Printable(c)) {
      text += c;
      return;
    }
    // Unsigned, so that a byte above 127 gives table indexes from 0 to 15: 0xE9 becomes \xe9.
    const auto b = static_cast<unsigned char>(c);
    text += "\\x";
    text += Hex[b >> 4];
    text += Hex[b & 15];
  };
  // Cuts at 80 bytes of the datagram, not of the output, which can be longer since an escaped byte
  // takes four characters.
  std::string_view rest = datagram.substr(0, Shown);
  if (escape) {
    rest.remove_prefix(1);
    if (!rest.empty()) {
      text += ' ';
      append(rest.front());
      rest.remove_prefix(1);
    }
    if (!rest.empty()) text += ' ';
  }
  for (const char c : rest) append(c);
  if (!escape) text += '"';
  if (datagram.size() > Shown) text += " ... (" + std::to_string(datagram.size()) + " bytes)";
  return text;
}

std::string_view RemoteDropText(RemoteDrop why) {
  switch (why) {
    case RemoteDrop::None:
      // None shares the empty text after the switch. With no default case, a compiler can warn
      // about a reason left out.
      break;
    case RemoteDrop::Empty:
      return "empty";
    case RemoteDrop::Oversized:
      return "over 256 bytes";
    case RemoteDrop::Binary:
      return "not printable ASCII";
    case RemoteDrop::Malformed:
      return "malformed";
    case RemoteDrop::OutOfRange:
      return "out of range";
    case RemoteDrop::Unsupported:
      return "not supported";
    case RemoteDrop::QueueFull:
      return "queue full";
  }
  return "";
}

// Works in tenths to stay with integers: 30 gives 680 / 10 = 68, and -33 gives 302 / 10 = 30.
std::uint16_t WeightPercentOf(std::int32_t weighting) {
  // 500 + 6w is never negative for -50..50, so the division truncates as
  // cwdaemon's conversion of 0.6w + 50 does.
  return static_cast<std::uint16_t>((500 + 6 * weighting) / 10);
}
