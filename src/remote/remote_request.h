// The cwdaemon request protocol, as logging programs (tlf, cqrlog, QLog,
// not1mm, xlog) speak it: one UDP datagram is one request. A datagram that
// starts with ESC (27) is an escape request, ESC, one code character and a
// value; any other datagram is text to key. Trailing CR and LF are dropped
// first, as cwdaemon does.
//
// ParseRemoteRequest is a plain function over a datagram's bytes: it checks
// everything a request can get wrong, so whatever it returns with a kind other
// than Dropped is safe to carry out. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t MaxDatagramBytes = 256;
inline constexpr char EscapeByte = 27;

enum class RemoteRequestKind : std::uint8_t {
  Dropped,   // no effect; Drop says why
  Text,      // Text: the text to key, as received
  Reset,     // ESC 0: the operator's settings back, queued network text dropped
  Speed,     // ESC 2: Value words per minute, 4..60
  Tone,      // ESC 3: Value Hz, 1..2499, or 0 for silence
  Abort,     // ESC 4
  Exit,      // ESC 5
  WordMode,  // ESC 6: aborts are ignored from now on
  Weight,    // ESC 7: Value cwdaemon's weighting, -50..50
  Device,    // ESC 8: Text the keying device's name
  Ptt,       // ESC a: Value 1 on, 0 off
  Tune,      // ESC c: Value seconds of key down, 0..10
  PttDelay,  // ESC d: Value ms, 0..50 (cwdaemon clips larger values to 50)
  Reply,     // ESC h: Text what to send back, after "h", once the next text is keyed
};

enum class RemoteDrop : std::uint8_t {
  None,
  Empty,        // nothing but CR and LF
  Oversized,    // over MaxDatagramBytes
  Binary,       // a byte outside printable ASCII (other than the leading ESC)
  Malformed,    // an unknown request, or a value that is not a whole number
  OutOfRange,   // a number outside what the request accepts
  Unsupported,  // a cwdaemon request Tavok has no use for (port, SSB way, band
                // switch, sound system, volume)
  QueueFull,    // text the server could not queue (set by the server, never here)
};
inline constexpr std::size_t RemoteDropCount = 8;

struct RemoteRequest {
  RemoteRequestKind Kind = RemoteRequestKind::Dropped;
  RemoteDrop Drop = RemoteDrop::None;
  std::int32_t Value = 0;
  std::string Text;
};

RemoteRequest ParseRemoteRequest(std::string_view datagram);

// A datagram as one line for a log: an escape request as "ESC 2 30", text
// in quotes, bytes outside printable ASCII as \xNN, a long one cut short.
std::string RemoteDatagramText(std::string_view datagram);
// Why a request was dropped, in a few words ("out of range").
std::string_view RemoteDropText(RemoteDrop why);

// cwdaemon scales its weighting -50..50 by 0.6 around 50 and truncates, so
// the engine's weight runs from 20 to 80 percent: 50 + 0.6 * weighting.
std::uint16_t WeightPercentOf(std::int32_t weighting);
