/*
 * Checks how a stream of client bytes is cut into commands with their parameters. A table pairs
 * byte strings with the expected commands, and each entry is decoded once in a single call and
 * once byte by byte, which has to give the same list. What links the calls is the decoder object:
 * it holds an unfinished command until the last parameter arrives or Reset drops it.
 */
#include "remote/winkeyer_protocol.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Op = WinKeyerOp;

// Count is both the number of arguments and the next free place in Args, so the list has to fit
// that array.
WinKeyerCommand Cmd(Op op, std::initializer_list<std::uint8_t> args = {}) {
  WinKeyerCommand c;
  c.Op = op;
  for (std::uint8_t a : args) c.Args[c.Count++] = a;
  return c;
}
// Text comes one command per byte, with the byte as sent: 'a' stays 'a' at this stage.
WinKeyerCommand Text(std::uint8_t b) {
  return Cmd(Op::Text, {b});
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct DecodeCase {
  const char* Name;
  Bytes In;
  std::vector<WinKeyerCommand> Out;
};
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.Name;
}

// The fifteen parameters of Load Defaults. Several, such as 0, 5, 2 and 10, would start commands
// of their own if the decoder stopped counting early.
const Bytes Values = {0x44, 0, 5, 50, 1, 2, 10, 25, 0, 0, 0, 50, 50, 5, 0};
const Bytes Eeprom(256, 0x02);  // bytes that would be commands outside Load EEPROM

std::vector<DecodeCase> Cases() {
  WinKeyerCommand defaults = Cmd(Op::LoadDefaults);
  for (std::uint8_t v : Values) defaults.Args[defaults.Count++] = v;
  WinKeyerCommand eeprom = Cmd(Op::LoadEeprom);
  // The expected command holds fifteen bytes although the image has 256. The decoder must still
  // consume the rest, or each pair of 0x02 left over would come out as a Speed command.
  for (int i = 0; i < 15; ++i) eeprom.Args[eeprom.Count++] = 0x02;
  // Many inputs end in a letter to pin down the parameter count: one byte too few leaves an extra
  // command, one too many swallows the letter. In ParametersThatLookLikeCommands, 0x1B takes 0x00
  // and 0x02 as its two characters, though that pair alone is host open, and 0x03 then takes 0x1F
  // as a weight.
  return {
      {"HostOpenAndClose", {0x00, 0x02, 0x00, 0x03}, {Cmd(Op::HostOpen), Cmd(Op::HostClose)}},
      {"EchoTestTakesOneByte", {0x00, 0x04, 'U', 'A'}, {Cmd(Op::EchoTest, {'U'}), Text('A')}},
      {"CalibrateTakesItsFF", {0x00, 0x00, 0xFF, 'A'}, {Cmd(Op::Calibrate, {0xFF}), Text('A')}},
      {"Wk3AdminCommands",
       {0x00, 0x14, 0x00, 0x13, 0x80, 0x01, 0x00, 0x16, 0x07, 0x00, 0x19, 0x02},
       {Cmd(Op::SetWk3Mode), Cmd(Op::SetRttyMode, {0x80, 0x01}), Cmd(Op::LoadX2Mode, {0x07}),
        Cmd(Op::SetSidetoneVolume, {0x02})}},
      {"LoadEepromSwallowsItsImage", Join({{0x00, 0x0D}, Eeprom, {'B'}}), {eeprom, Text('B')}},
      {"UnknownAdminHasNoParameters", {0x00, 0x30, 'A'}, {Cmd(Op::UnknownAdmin), Text('A')}},
      {"ImmediateParameters",
       {0x02, 25, 0x04, 1, 2, 0x05, 10, 25, 0xFF, 0x0E, 0x44},
       {Cmd(Op::Speed, {25}), Cmd(Op::PttTimes, {1, 2}), Cmd(Op::PotSetup, {10, 25, 0xFF}),
        Cmd(Op::Mode, {0x44})}},
      {"LoadDefaultsTakesFifteen", Join({{0x0F}, Values, {'K'}}), {defaults, Text('K')}},
      {"CommandsWithoutParameters",
       {0x07, 0x08, 0x0A, 0x13, 0x15, 0x1E, 0x1F},
       {Cmd(Op::GetPot), Cmd(Op::Backspace), Cmd(Op::ClearBuffer), Cmd(Op::Nop),
        Cmd(Op::RequestStatus), Cmd(Op::CancelSpeed), Cmd(Op::BufferedNop)}},
      {"PointerCommandsBySubCommand",
       {0x16, 0x00, 0x16, 0x01, 5, 0x16, 0x02, 7, 0x16, 0x03, 4, 0x16, 0x09, 'A'},
       {Cmd(Op::PointerReset), Cmd(Op::PointerOverwrite, {5}), Cmd(Op::PointerAppend, {7}),
        Cmd(Op::PointerNulls, {4}), Cmd(Op::PointerUnknown), Text('A')}},
      {"BufferedCommands",
       {0x18, 1, 0x19, 3, 0x1A, 2, 0x1B, 'A', 'R', 0x1C, 30, 0x1D, 10},
       {Cmd(Op::BufferedPtt, {1}), Cmd(Op::BufferedKey, {3}), Cmd(Op::BufferedWait, {2}),
        Cmd(Op::Merge, {'A', 'R'}), Cmd(Op::BufferedSpeed, {30}), Cmd(Op::BufferedHscw, {10})}},
      {"ParametersThatLookLikeCommands",
       {0x02, 0x00, 0x1B, 0x00, 0x02, 0x03, 0x1F},
       {Cmd(Op::Speed, {0}), Cmd(Op::Merge, {0x00, 0x02}), Cmd(Op::Weight, {0x1F})}},
      {"TextAndHighBytes",
       {' ', 'a', '~', 0x7F, 0x80, 0xFF},
       {Text(' '), Text('a'), Text('~'), Text(0x7F), Cmd(Op::Ignored, {0x80}),
        Cmd(Op::Ignored, {0xFF})}},
  };
}

class WinKeyerDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(WinKeyerDecode, WholeAndOneByteAtATime) {
  const DecodeCase& c = GetParam();
  WinKeyerDecoder whole;
  EXPECT_EQ(DecodeWinKeyer(c.In, whole), c.Out);
  // Each table entry ends on a complete command, so nothing may be left waiting.
  EXPECT_FALSE(whole.Pending());
  // Bytes arrive in any split: a command's parameters may come much later.
  WinKeyerDecoder split;
  std::vector<WinKeyerCommand> got;
  // The same decoder serves all the one-byte calls; a new one for each byte would lose the command
  // in progress.
  for (std::uint8_t b : c.In) {
    for (const WinKeyerCommand& cmd : DecodeWinKeyer(Bytes{b}, split)) got.push_back(cmd);
  }
  EXPECT_EQ(got, c.Out);
}

INSTANTIATE_TEST_SUITE_P(Commands, WinKeyerDecode, ::testing::ValuesIn(Cases()),
                         [](const auto& test) { return test.param.Name; });

TEST(WinKeyerDecoding, ATruncatedCommandGivesNothingUntilItsLastByte) {
  // Every proper prefix of a multi-byte command decodes to nothing.
  for (const Bytes& command : {Bytes{0x00, 0x04, 'U'}, Bytes{0x04, 1, 2}, Join({{0x0F}, Values}),
                               Bytes{0x16, 0x01, 5}, Bytes{0x1B, 'S', 'K'}}) {
    // A new decoder for each command, so that one failing entry cannot disturb the next.
    WinKeyerDecoder d;
    // Stops before the last byte. For 0x04, 1, 2 the first two bytes give nothing and the 2
    // completes the command. After a lone 0x00 or 0x16 the decoder is pending too, since the next
    // byte selects the command.
    for (std::size_t i = 0; i + 1 < command.size(); ++i) {
      EXPECT_FALSE(d.Feed(command[i])) << "byte " << i;
      EXPECT_TRUE(d.Pending());
    }
    EXPECT_TRUE(d.Feed(command.back()));
    EXPECT_FALSE(d.Pending());
  }
}

TEST(WinKeyerDecoding, ResetForgetsACommandInProgress) {
  // A client that left in the middle of Load Defaults: the next client's
  // host open must not be taken for its parameters.
  WinKeyerDecoder d;
  // Load Defaults with three of its fifteen parameters, so twelve are still due.
  DecodeWinKeyer(Bytes{0x0F, 0x44, 0x00, 0x05}, d);
  ASSERT_TRUE(d.Pending());
  d.Reset();
  // Without the Reset, 0x00 and 0x02 would be taken as the fourth and fifth parameters and no
  // command would come out.
  EXPECT_EQ(DecodeWinKeyer(Bytes{0x00, 0x02}, d), std::vector{Cmd(Op::HostOpen)});
}

}  // namespace
