/*
 * Splits the byte stream from a WinKeyer client into commands, one byte at a time. Feed looks up a
 * command's code in one of two tables, which give its operation and parameter count, and Begin
 * sets up the collecting of those parameters. A command is handed out with its last byte; until
 * then its partial state stays in the decoder, so a command may be spread over several reads.
 */
#include "remote/winkeyer_protocol.h"

namespace {

// What a code stands for and how many bytes follow it before the next command begins. A wrong
// count would make the decoder take parameters for commands, or the reverse.
struct Shape {
  WinKeyerOp Op;
  std::uint16_t Parameters;
};

// Admin commands 00 00 .. 00 19, by their code.
constexpr Shape AdminShapes[] = {
    {WinKeyerOp::Calibrate, 1},      {WinKeyerOp::Reset, 0},
    {WinKeyerOp::HostOpen, 0},       {WinKeyerOp::HostClose, 0},
    {WinKeyerOp::EchoTest, 1},       {WinKeyerOp::PaddleA2D, 0},
    {WinKeyerOp::SpeedA2D, 0},       {WinKeyerOp::GetValues, 0},
    {WinKeyerOp::AdminReserved, 0},  {WinKeyerOp::GetMajorVersion, 0},
    {WinKeyerOp::SetWk1Mode, 0},     {WinKeyerOp::SetWk2Mode, 0},
    {WinKeyerOp::DumpEeprom, 0},     {WinKeyerOp::LoadEeprom, 256},
    {WinKeyerOp::SendMessage, 1},    {WinKeyerOp::LoadX1Mode, 1},
    {WinKeyerOp::FirmwareUpdate, 0}, {WinKeyerOp::SetHighBaud, 0},
    {WinKeyerOp::SetLowBaud, 0},     {WinKeyerOp::SetRttyMode, 2},
    {WinKeyerOp::SetWk3Mode, 0},     {WinKeyerOp::ReadVcc, 0},
    {WinKeyerOp::LoadX2Mode, 1},     {WinKeyerOp::GetMinorVersion, 0},
    {WinKeyerOp::GetIcType, 0},      {WinKeyerOp::SetSidetoneVolume, 1},
};

// Commands 01 .. 1F, by their code (index 0 is the admin prefix, unused here).
constexpr Shape CommandShapes[] = {
    {WinKeyerOp::UnknownAdmin, 0},
    {WinKeyerOp::Sidetone, 1},
    {WinKeyerOp::Speed, 1},
    {WinKeyerOp::Weight, 1},
    {WinKeyerOp::PttTimes, 2},
    {WinKeyerOp::PotSetup, 3},
    {WinKeyerOp::Pause, 1},
    {WinKeyerOp::GetPot, 0},
    {WinKeyerOp::Backspace, 0},
    {WinKeyerOp::PinConfig, 1},
    {WinKeyerOp::ClearBuffer, 0},
    {WinKeyerOp::KeyImmediate, 1},
    {WinKeyerOp::Hscw, 1},
    {WinKeyerOp::Farnsworth, 1},
    {WinKeyerOp::Mode, 1},
    {WinKeyerOp::LoadDefaults, 15},
    {WinKeyerOp::FirstExtension, 1},
    {WinKeyerOp::KeyCompensation, 1},
    {WinKeyerOp::PaddleSwitchpoint, 1},
    {WinKeyerOp::Nop, 0},
    {WinKeyerOp::SoftwarePaddle, 1},
    {WinKeyerOp::RequestStatus, 0},
    {WinKeyerOp::PointerUnknown, 1},
    {WinKeyerOp::Ratio, 1},
    {WinKeyerOp::BufferedPtt, 1},
    {WinKeyerOp::BufferedKey, 1},
    {WinKeyerOp::BufferedWait, 1},
    {WinKeyerOp::Merge, 2},
    {WinKeyerOp::BufferedSpeed, 1},
    {WinKeyerOp::BufferedHscw, 1},
    {WinKeyerOp::CancelSpeed, 0},
    {WinKeyerOp::BufferedNop, 0},
};
// The tables are indexed by the code byte itself, so each row's place is its code. These checks
// catch a missing or extra row, but not two rows swapped.
static_assert(std::size(AdminShapes) == 0x1A);
static_assert(std::size(CommandShapes) == 0x20);

constexpr std::uint8_t PointerCode = 0x16;

// The pointer command's sub-command: 00 resets, 01..03 take one byte more.
WinKeyerOp PointerOp(std::uint8_t sub) {
  switch (sub) {
    case 0:
      return WinKeyerOp::PointerReset;
    case 1:
      return WinKeyerOp::PointerOverwrite;
    case 2:
      return WinKeyerOp::PointerAppend;
    case 3:
      return WinKeyerOp::PointerNulls;
    default:
      return WinKeyerOp::PointerUnknown;
  }
}

}  // namespace

// Starts a command with no arguments yet. Without parameters it is complete and returned at once;
// otherwise nothing is returned and the following bytes go to the Parameters state.
std::optional<WinKeyerCommand> WinKeyerDecoder::Begin(WinKeyerOp op, std::size_t parameters) {
  command_ = WinKeyerCommand{};
  command_.Op = op;
  needed_ = parameters;
  taken_ = 0;
  if (parameters == 0) {
    state_ = State::Idle;
    return command_;
  }
  state_ = State::Parameters;
  return std::nullopt;
}

std::optional<WinKeyerCommand> WinKeyerDecoder::Feed(std::uint8_t byte) {
  switch (state_) {
    case State::Idle:
      if (byte >= 0x20) {
        WinKeyerCommand c;
        // Bytes from 0x80 up still yield a command, so the caller sees them, but marked as
        // Ignored.
        c.Op = byte < 0x80 ? WinKeyerOp::Text : WinKeyerOp::Ignored;
        c.Count = 1;
        c.Args[0] = byte;
        return c;
      }
      if (byte == 0) {
        state_ = State::AdminCode;
        return std::nullopt;
      }
      // The table gives the pointer command one parameter, its sub-command, which decides whether
      // another byte follows.
      pointer_ = byte == PointerCode;
      return Begin(CommandShapes[byte].Op, CommandShapes[byte].Parameters);
    case State::AdminCode:
      pointer_ = false;
      if (byte < std::size(AdminShapes)) {
        return Begin(AdminShapes[byte].Op, AdminShapes[byte].Parameters);
      }
      // An admin code past the table, 0x1A or higher, is taken to have no parameters, so the next
      // byte starts a new command.
      return Begin(WinKeyerOp::UnknownAdmin, 0);
    case State::Parameters:
      break;
  }
  if (pointer_) {
    // 16 00 is whole; 16 01..03 take one byte more, kept as Args[0].
    pointer_ = false;
    command_.Op = PointerOp(byte);
    if (byte >= 1 && byte <= 3) {
      // The sub-command was neither stored nor counted, so taken_ is still 0 and exactly one more
      // byte completes the command.
      needed_ = 1;
      return std::nullopt;
    }
    state_ = State::Idle;
    return command_;
  }
  // Bytes that no longer fit in Args are dropped but still counted below, so a long command such
  // as LoadEeprom with its 256 bytes ends at the right place. For 04 0A 05, the 0A makes taken_ 1
  // of 2 and returns nothing; the 05 makes it 2 and returns PttTimes with both arguments.
  if (command_.Count < command_.Args.size()) command_.Args[command_.Count++] = byte;
  if (++taken_ < needed_) return std::nullopt;
  state_ = State::Idle;
  return command_;
}

// Returns only the commands completed within these bytes. Pass the same decoder for the next piece
// of a stream, as it holds any command cut off at the end.
std::vector<WinKeyerCommand> DecodeWinKeyer(std::span<const std::uint8_t> bytes,
                                            WinKeyerDecoder& decoder) {
  std::vector<WinKeyerCommand> commands;
  for (std::uint8_t b : bytes) {
    if (std::optional<WinKeyerCommand> c = decoder.Feed(b)) commands.push_back(*c);
  }
  return commands;
}
