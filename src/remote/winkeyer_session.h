// A WinKeyer as a client sees it: the host-mode state machine behind the
// serial port. It decodes the client's bytes, carries out the immediate
// commands at once, keeps text and buffered commands in the keyer's buffer and
// feeds them to the engine one character ahead of the one being keyed, and
// produces the bytes a WinKeyer sends back:
//
//   - the version byte on host open (31 as a WinKeyer 3.1, 23 once set to WK2
//     mode), and the answers of the admin queries (echo test, values, EEPROM);
//   - the status byte (0xC0 | WAIT 0x10 | KEYDOWN 0x08 in WK1 mode | BUSY 0x04
//     | BREAKIN 0x02 | XOFF 0x01) whenever it changes, and on request;
//   - the serial echo of each character as its keying starts, which the
//     loggers' "sent" display and their flow control wait for;
//   - the paddle echo of characters keyed with the paddle, decoded from the
//     paddle's elements at the letter space, and a space at the word space;
//   - the speed-pot byte (0x80 | speed over the pot's minimum): Tavok's "pot"
//     stands where the speed is set.
//
// PTT follows the client's pin configuration: on before the first character
// with the lead-in, off after the tail behind the end of the last one (its
// character gap included). With Tavok's own PTT control on as well, the
// engine also switches PTT off wherever a run ends, which cuts the tail.
// A buffered command waits until everything before it has been keyed. The
// paddle breaks in: it clears the buffer and raises BREAKIN. Host close, reset
// and a client that goes away let go of the lines and give the operator's
// settings back.
//
// Works with: a WinKeyerEngine (each call holds the engine lock by itself), an
// alphabet read from the code table, and a clock in milliseconds passed in.
//
// Threads: one thread for everything (the port's); none of it blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "remote/winkeyer_engine.h"
#include "remote/winkeyer_protocol.h"
#include "remote/winkeyer_text.h"

enum class WinKeyerVersion : std::uint8_t { Wk2 = 23, Wk3 = 31 };

inline constexpr std::uint8_t WinKeyerStatusTag = 0xC0;
inline constexpr std::uint8_t WinKeyerWait = 0x10;
inline constexpr std::uint8_t WinKeyerKeyDown = 0x08;
inline constexpr std::uint8_t WinKeyerBusy = 0x04;
inline constexpr std::uint8_t WinKeyerBreakIn = 0x02;
inline constexpr std::uint8_t WinKeyerXoff = 0x01;
inline constexpr std::uint8_t WinKeyerPotTag = 0x80;

class WinKeyerSession {
 public:
  static constexpr std::size_t BufferBytes = 256;
  static constexpr std::size_t XoffBytes = 170;          // XOFF while more than two thirds are held
  static constexpr std::uint64_t TuneLimitMs = 100'000;  // the key-immediate watchdog
  static constexpr int SendingServiceMs = 2;             // Service while characters are keyed

  // The keyer as it powers up: the client's settings are its own until a
  // client sets them.
  struct Settings {
    std::uint8_t Mode = 0x04;  // serial echo on
    std::uint8_t Speed = 0;    // 0: the speed pot's
    std::uint8_t Sidetone = 0x05;
    std::uint8_t Weight = 50;
    std::uint8_t Lead = 0;  // 10 ms units
    std::uint8_t Tail = 0;
    std::uint8_t PotMin = 5;
    std::uint8_t PotRange = 30;
    std::uint8_t FirstExtension = 0;
    std::uint8_t Compensation = 0;
    std::uint8_t Farnsworth = 0;
    std::uint8_t Switchpoint = 50;
    std::uint8_t Ratio = 50;
    std::uint8_t PinConfig = 0x05;  // PTT on, key output 1
    bool operator==(const Settings&) const = default;
  };

  WinKeyerSession(WinKeyerEngine& engine, const WinKeyerAlphabet& alphabet,
                  WinKeyerVersion version = WinKeyerVersion::Wk3);
  WinKeyerSession(const WinKeyerSession&) = delete;
  WinKeyerSession& operator=(const WinKeyerSession&) = delete;

  // Bytes from the client, in any split; the replies they cause and those due
  // now are appended to out.
  void Receive(std::span<const std::uint8_t> bytes, std::uint64_t nowMs, std::string& out);
  // Moves the keying on: feeds the engine, echoes, runs the timed commands,
  // PTT's lead and tail and the paddle echo.
  void Service(std::uint64_t nowMs, std::string& out);
  // Milliseconds until Service is next due; -1 when only new bytes or the
  // paddle can change anything.
  int DueInMs(std::uint64_t nowMs) const;
  // The client closed the port: host closed, lines released, the operator's
  // settings back, and the keyer as it powered up for the next client.
  void ClientGone();
  // The operator applied new settings while a client holds the keyer: those
  // are what host close gives back, not the ones taken at host open.
  void SetOperatorSettings(const WinKeyerEngineSettings& settings);

  bool HostOpen() const { return hostOpen_; }
  WinKeyerVersion Version() const { return version_; }
  const Settings& KeyerSettings() const { return settings_; }
  // The status byte as it stands.
  std::uint8_t Status() const;
  // Bytes held in the buffer, not yet handed to the engine.
  std::size_t BufferedBytes() const;
  // Buffered bytes dropped because the buffer was full.
  std::uint64_t Overflows() const { return overflows_; }

 private:
  enum class Kind : std::uint8_t {
    Text,
    Merge,
    Ptt,
    Key,
    Wait,
    Speed,
    Hscw,
    CancelSpeed,
    Nop,
    Null
  };
  struct Entry {
    Kind What;
    std::uint8_t A = 0, B = 0;
    std::int64_t Pos = 0;  // its position for the pointer commands; -1 out of reach
  };
  struct Flight {
    std::optional<QueueMark> End;  // none: a character that keys nothing
    std::string Echo;
    bool Echoed = false;
  };
  enum class Timed : std::uint8_t { None, Wait, Key };

  void Handle(const WinKeyerCommand& c, std::string& out);
  void Admin(const WinKeyerCommand& c, std::string& out);
  void Immediate(const WinKeyerCommand& c, std::string& out);
  void Buffer(Kind what, std::uint8_t a = 0, std::uint8_t b = 0);
  static std::size_t Width(Kind what);  // the entry's bytes in a WinKeyer's buffer

  void OpenHost();
  void CloseHost();
  void PowerUp();  // the settings and modes as the keyer powers up
  void ClearAll();
  void DropOurs();  // forget the buffer and the characters in flight

  void ApplyMode(std::uint8_t mode);
  void ApplySidetone(std::uint8_t value);
  void ApplySpeed(std::uint8_t wpm);
  void ApplyPinConfig(std::uint8_t value);
  void ApplyOptions();

  bool ReadyToKey(std::uint64_t now);
  void Flights(std::string& out);
  void Feed(std::uint64_t now);
  bool Execute(const Entry& e, std::uint64_t now);  // false: not yet
  void ServiceTimed(std::uint64_t now);
  void ServicePtt(std::uint64_t now);
  void ServicePaddle(std::uint64_t now, std::string& out);
  void SendStatus(std::string& out);
  void Echo(const std::string& bytes, std::string& out);
  std::uint8_t PotByte();

  WinKeyerEngine& engine_;
  const WinKeyerAlphabet alphabet_;
  const WinKeyerVersion defaultVersion_;
  WinKeyerDecoder decoder_;

  bool hostOpen_ = false;
  WinKeyerVersion version_;
  bool wk1Status_ = true;  // KEYDOWN reported; WK2 and WK3 modes use bit 3 otherwise
  Settings settings_;
  bool rtty_ = false;                // a WK3.1 client switched to RTTY, which Tavok cannot key
  WinKeyerEngineSettings operator_;  // taken at host open, given back at close

  std::deque<Entry> buffer_;
  std::deque<Flight> flights_;
  std::int64_t nextPos_ = 0;
  std::optional<std::int64_t> overwrite_;
  std::uint64_t overflows_ = 0;

  bool paused_ = false;
  Timed timed_ = Timed::None;
  std::uint64_t timedUntil_ = 0;
  bool tuneWanted_ = false;  // key immediate down, waiting for the lead-in
  bool tune_ = false;
  std::uint64_t tuneUntil_ = 0;
  bool speedBuffered_ = false;
  std::uint16_t speedBefore_ = 0;  // to go back to on Cancel

  bool pttOn_ = false;      // this session switched PTT on
  bool pttForced_ = false;  // by the buffered PTT command: no tail
  std::uint64_t keyableAt_ = 0;
  std::optional<std::uint64_t> pttOffAt_;

  std::uint64_t paddleSeen_ = 0;
  std::string paddlePattern_;
  std::uint64_t paddleEnd_ = 0;  // end of the last element's gap
  bool breakIn_ = false;
  bool spaceDue_ = false;

  std::uint8_t lastStatus_ = WinKeyerStatusTag;
};
