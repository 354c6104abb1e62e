// The WinKeyer host protocol (K1EL's WinKeyer 2, with the WinKeyer 3
// additions that logging programs use), as the bytes a client writes to the
// keyer's serial port. A byte 0x00..0x1F starts a command and fixes how many
// parameter bytes follow; 0x00 is the admin prefix, whose next byte selects the
// admin command; 0x20..0x7F is text to key; a byte of a command still waiting
// for its parameters is always a parameter, whatever its value.
//
//   00 nn ...   admin: calibrate, reset, host open/close, echo test, get values,
//               WK1/WK2/WK3 mode, EEPROM dump/load, baud, version queries, ...
//   01..17 ...  immediate commands: act as they arrive
//   18..1F ...  buffered commands: wait in the buffer behind the text before them
//
// WinKeyerDecoder is a plain incremental decoder: feed it bytes in any split and
// it returns each command once its last byte has come. It knows only the shape
// of the commands (their lengths); what a value means and whether it is in range
// is the session's business. Any thread; one decoder per client stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

enum class WinKeyerOp : std::uint8_t {
  // Admin commands (00 nn), by nn.
  Calibrate,          // 00 00 FF: a historical command; the FF is its parameter
  Reset,              // 00 01
  HostOpen,           // 00 02: answers the version byte
  HostClose,          // 00 03
  EchoTest,           // 00 04 b: answers b
  PaddleA2D,          // 00 05: historical, answers 0
  SpeedA2D,           // 00 06: historical, answers 0
  GetValues,          // 00 07: answers the 15 values of Load Defaults
  AdminReserved,      // 00 08
  GetMajorVersion,    // 00 09: WK2's Get Cal, WK3's firmware major version
  SetWk1Mode,         // 00 0A: WK1 status bytes
  SetWk2Mode,         // 00 0B: WK2 status bytes and version
  DumpEeprom,         // 00 0C: answers 256 bytes
  LoadEeprom,         // 00 0D + 256 bytes
  SendMessage,        // 00 0E n: a standalone message, 1..6
  LoadX1Mode,         // 00 0F b (WK3)
  FirmwareUpdate,     // 00 10
  SetHighBaud,        // 00 11
  SetLowBaud,         // 00 12
  SetRttyMode,        // 00 13 a b (WK3.1)
  SetWk3Mode,         // 00 14 (WK3)
  ReadVcc,            // 00 15 (WK3): answers one byte
  LoadX2Mode,         // 00 16 b (WK3)
  GetMinorVersion,    // 00 17 (WK3.1): answers one byte
  GetIcType,          // 00 18 (WK3.1): answers one byte
  SetSidetoneVolume,  // 00 19 b (WK3.1)
  UnknownAdmin,       // 00 nn, nn above 19: no parameters, no effect
  // Immediate commands.
  Sidetone,           // 01 b
  Speed,              // 02 wpm
  Weight,             // 03 percent
  PttTimes,           // 04 lead tail (10 ms units)
  PotSetup,           // 05 min range x
  Pause,              // 06 b
  GetPot,             // 07: answers the speed-pot byte
  Backspace,          // 08
  PinConfig,          // 09 b
  ClearBuffer,        // 0A
  KeyImmediate,       // 0B b
  Hscw,               // 0C lpm/100
  Farnsworth,         // 0D wpm
  Mode,               // 0E b: the mode register
  LoadDefaults,       // 0F + the 15 values
  FirstExtension,     // 10 ms
  KeyCompensation,    // 11 ms
  PaddleSwitchpoint,  // 12 percent
  Nop,                // 13
  SoftwarePaddle,     // 14 b
  RequestStatus,      // 15: answers the status byte
  PointerReset,       // 16 00
  PointerOverwrite,   // 16 01 p
  PointerAppend,      // 16 02 p
  PointerNulls,       // 16 03 n
  PointerUnknown,     // 16 nn, nn above 03: no effect
  Ratio,              // 17 percent (50 is 1:3)
  // Buffered commands.
  BufferedPtt,    // 18 b
  BufferedKey,    // 19 seconds
  BufferedWait,   // 1A seconds
  Merge,          // 1B c1 c2: two letters keyed as one prosign
  BufferedSpeed,  // 1C wpm
  BufferedHscw,   // 1D lpm/100
  CancelSpeed,    // 1E
  BufferedNop,    // 1F
  // Text.
  Text,     // 20..7F: Args[0] is the byte
  Ignored,  // 80..FF outside a command: no effect
};

struct WinKeyerCommand {
  WinKeyerOp Op = WinKeyerOp::Ignored;
  std::uint8_t Count = 0;               // parameter bytes kept in Args
  std::array<std::uint8_t, 15> Args{};  // Load EEPROM's 256 bytes are not kept
  bool operator==(const WinKeyerCommand&) const = default;
};

class WinKeyerDecoder {
 public:
  // Takes one byte; returns the command it completes, if it completes one.
  std::optional<WinKeyerCommand> Feed(std::uint8_t byte);
  // True while a command waits for more of its bytes.
  bool Pending() const { return state_ != State::Idle; }
  // Forgets a command in progress (a client that went away mid-command).
  void Reset() { state_ = State::Idle; }

 private:
  enum class State : std::uint8_t { Idle, AdminCode, Parameters };
  std::optional<WinKeyerCommand> Begin(WinKeyerOp op, std::size_t parameters);

  State state_ = State::Idle;
  WinKeyerCommand command_;
  std::size_t needed_ = 0;  // parameter bytes still to come
  std::size_t taken_ = 0;   // parameter bytes come so far
  bool pointer_ = false;    // 16: the sub-command decides the length
};

// Decodes a whole byte string with a decoder that carries over between calls.
std::vector<WinKeyerCommand> DecodeWinKeyer(std::span<const std::uint8_t> bytes,
                                            WinKeyerDecoder& decoder);
