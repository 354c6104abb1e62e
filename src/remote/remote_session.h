// The state of network keying between datagrams: it carries out each request
// on the engine, queues text behind what is being sent, keeps the replies a
// client asked for until their text has been keyed, and runs a tune.
//
// Text goes into the send buffer as type-ahead, one datagram (or a part of
// 254 bytes) under one hold of the engine lock, and only while it fits in the
// run being sent: the send buffer holds 256 characters per run, and a writer
// that wraps loses text, so the rest waits here (bounded) until the run ends.
//
// A reply (an echo, ESC h) says that the text was keyed on the transmitter,
// so none is sent for text keyed while the keying device had failed (the
// engine keys the simulated port then): text not yet in the engine waits
// here, with its reply, until the device keys again; the reply of text the
// engine was keying when the device failed is dropped.
//
// PTT changes the network asks for are held to one per PttChangeMs, so that
// a flood of ESC a 1 / ESC a 0 cannot chatter a PTT relay: an ESC a sooner
// than that after the last change waits (to the next whole millisecond
// beyond it, the clock's step), a later one in that time takes its place,
// and text behind it waits with it; text or a tune that would switch PTT on
// waits likewise. A reset or an abort switches PTT off at once.
//
// Works with: the engine (every operation takes the lock itself), a
// RemoteHost for what only the program can do (switch the keying device,
// end), and a clock in milliseconds passed in by the caller.
//
// Threads: Handle, Service, Busy and Release on one thread (the server's);
// SetDefaults and SetDeviceNames from any thread; Drops from any thread;
// SetKeyingFailed and SetLog before the first Handle.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keyer/send_buffer.h"
#include "remote/remote_request.h"
#include "remote/remote_text.h"

// A client's socket address (sockaddr_in or sockaddr_in6) as received.
struct RemotePeer {
  std::array<std::uint8_t, 28> Address{};
  std::uint32_t Length = 0;
  bool operator==(const RemotePeer&) const = default;
};

struct RemoteReply {
  RemotePeer Peer;
  std::string Text;
};

// What ESC 0 returns the engine to: the operator's settings.
struct RemoteDefaults {
  std::uint16_t Wpm = 25;
  std::uint16_t WeightPercent = 50;
  std::int32_t PitchHz = 800;
  bool SideTone = true;
  std::uint16_t PttDelayMs = 0;
  std::uint16_t PttHoldMs = 0;
};

// The engine's settings as they stand (after the preferences were applied).
RemoteDefaults DefaultsFromEngine();

// The program around the server. Every call comes on the server's thread
// and must not block: hand the work over to the program's own thread.
class RemoteHost {
 public:
  virtual ~RemoteHost() = default;
  // ESC 8 with a listed device's name (as listed) or "null".
  virtual void SelectDevice(const std::string& name) = 0;
  // ESC 5. The window ignores it; the headless daemon ends.
  virtual void ExitRequested() = 0;
  // Text went into the send buffer: keys one slot each, stamped firstTag
  // onward (QueueMark tags), the PTT wrap's '(' and ')' included when
  // pttWrapped. The window shows it in its console.
  virtual void TextQueued(std::uint32_t /*firstTag*/, const std::string& /*keys*/,
                          bool /*pttWrapped*/) {}
  // A request set the engine's speed (ESC 2, ESC 0). The window's speed box
  // follows.
  virtual void SpeedChanged() {}
};

inline constexpr const char* BreakReply = "break\r\n";

class RemoteSession {
 public:
  static constexpr std::size_t MaxPieceBytes = 253;  // with '(' and ')', an empty run's room
  static constexpr std::size_t MaxQueuedBytes = 4096;
  static constexpr std::size_t MaxQueuedPieces = 64;
  static constexpr std::size_t MaxWaitingReplies = 64;
  static constexpr std::uint64_t PttChangeMs = 10;  // a relay's rest between two switches
  static constexpr int HeldPollMs = 100;            // while text waits for a failed device

  RemoteSession(const RemoteAlphabet& alphabet, RemoteHost* host);
  RemoteSession(const RemoteSession&) = delete;
  RemoteSession& operator=(const RemoteSession&) = delete;

  void SetDefaults(const RemoteDefaults& defaults);
  // The devices ESC 8 may choose, besides "null".
  void SetDeviceNames(std::vector<std::string> names);
  // Whether the device the engine keys on has failed (on the server's
  // thread, lock-free). Empty: it never fails.
  void SetKeyingFailed(std::function<bool()> failed);
  // Takes one line for each request received and each text keyed (and
  // each reply held back); empty: nothing is logged. Called on the server's
  // thread, outside the engine lock.
  void SetLog(std::function<void(const std::string&)> log);

  // Carries out one datagram from `from`, at nowMs. Replies due at once (a
  // "break") are appended to out.
  void Handle(std::string_view datagram, const RemotePeer& from, std::uint64_t nowMs,
              std::vector<RemoteReply>& out);
  // Queues waiting text where it fits, moves a tune on, and appends the
  // replies whose text has been keyed.
  void Service(std::uint64_t nowMs, std::vector<RemoteReply>& out);
  // True while something waits on the engine or the clock: Service is then
  // due every few milliseconds.
  bool Busy() const;
  // When Service is next due, in milliseconds from nowMs: pollMs while
  // something waits on the engine (text to feed or to be keyed, PTT to drop
  // behind it, a tune behind the text), the time left while only a tune's
  // phase or a held PTT change is timed, HeldPollMs while only text held for
  // a failed device waits, -1 when nothing is due.
  int DueInMs(std::uint64_t nowMs, int pollMs) const;
  // Lets go of what the session holds on the lines (a tune, PTT by request).
  void Release();

  std::uint64_t Drops(RemoteDrop why) const { return drops_[static_cast<std::size_t>(why)]; }
  bool WordMode() const { return wordMode_; }

 private:
  struct PendingReply {
    RemotePeer Peer;
    std::string Text;
  };
  struct Piece {
    std::string Keys;
    // On a text's last piece: its reply, and the text for the log.
    std::optional<PendingReply> Reply;
    std::string Logged;
  };
  // A text in the engine that someone waits on: a client for its reply, or
  // the log.
  struct Waiting {
    std::optional<PendingReply> Reply;
    std::string Logged;
    QueueMark Mark;
    bool Failed = false;  // the keying device failed while it was keyed
  };
  enum class TunePhase { Off, Queued, Lead, Keying };

  void Drop(RemoteDrop why) { ++drops_[static_cast<std::size_t>(why)]; }
  void Log(const std::string& line) const {
    if (log_) log_(line);
  }
  void Enqueue(const std::string& text, const RemotePeer& from);
  void FeedQueue(std::uint64_t nowMs);
  bool Feed(const Piece& piece);
  bool InFlight() const;
  void SetPtt(bool on, std::uint64_t nowMs);
  // The network's own switches of the PTT line, held to one per PttChangeMs.
  bool PttMayChange(std::uint64_t nowMs) const;
  void DrivePtt(bool on, std::uint64_t nowMs);
  // PTT off at once, for a reset, an abort or the end; noted as a change.
  void DropPtt(std::uint64_t nowMs);
  void Reset(std::uint64_t nowMs);
  void Abort(std::uint64_t nowMs, std::vector<RemoteReply>& out);
  void SelectDevice(const std::string& name);
  void ServiceTune(std::uint64_t nowMs);
  // A tune under way lets go of the lines; a queued one is dropped.
  void EndTune(std::uint64_t nowMs);

  const RemoteAlphabet alphabet_;
  RemoteHost* const host_;

  mutable std::mutex configMutex_;  // guards defaults_ and deviceNames_
  RemoteDefaults defaults_;
  std::vector<std::string> deviceNames_;
  std::function<bool()> keyingFailed_;
  std::function<void(const std::string&)> log_;

  std::deque<Piece> queue_;
  std::size_t queuedBytes_ = 0;
  std::optional<PendingReply> armed_;  // ESC h, for the next text
  std::deque<Waiting> waiting_;
  QueueMark lastMark_;  // the end of the text this session has queued
  bool wordMode_ = false;
  bool manualPtt_ = false;                     // PTT switched on by ESC a
  std::optional<QueueMark> pttOffAfter_;       // ESC a 0 while our text is being keyed
  std::optional<std::uint64_t> pttChangedMs_;  // the network's last switch of PTT
  std::optional<bool> pttHeld_;                // an ESC a's state, waiting for its turn
  bool holding_ = false;                       // text waits for the keying device

  TunePhase tune_ = TunePhase::Off;
  std::uint64_t tuneMs_ = 0;     // length of the key down
  std::uint64_t tuneUntil_ = 0;  // end of the phase under way
  bool tunePtt_ = false;         // the tune switched PTT on and switches it off

  std::array<std::atomic<std::uint64_t>, RemoteDropCount> drops_{};
};
