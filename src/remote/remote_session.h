// The state of network keying between datagrams: it carries out each request
// on the engine, queues text behind what is being sent, keeps the replies a
// client asked for until their text has been keyed, and runs a tune.
//
// Text goes into the send buffer as type-ahead, one datagram (or a part of
// 254 bytes) under one hold of the engine lock, and only while it fits in the
// run being sent: the send buffer holds 256 characters per run, and a writer
// that wraps loses text, so the rest waits here (bounded) until the run ends.
//
// Works with: the engine (every operation takes the lock itself), a
// RemoteHost for what only the program can do (switch the keying device,
// end), and a clock in milliseconds passed in by the caller.
//
// Threads: Handle, Service, Busy and Release on one thread (the server's);
// SetDefaults and SetDeviceNames from any thread; Drops from any thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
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

  RemoteSession(const RemoteAlphabet& alphabet, RemoteHost* host);
  RemoteSession(const RemoteSession&) = delete;
  RemoteSession& operator=(const RemoteSession&) = delete;

  void SetDefaults(const RemoteDefaults& defaults);
  // The devices ESC 8 may choose, besides "null".
  void SetDeviceNames(std::vector<std::string> names);

  // Carries out one datagram from `from`. Replies due at once (a "break")
  // are appended to out.
  void Handle(std::string_view datagram, const RemotePeer& from, std::vector<RemoteReply>& out);
  // Queues waiting text where it fits, moves a tune on, and appends the
  // replies whose text has been keyed.
  void Service(std::uint64_t nowMs, std::vector<RemoteReply>& out);
  // True while something waits on the engine or the clock: Service is then
  // due every few milliseconds.
  bool Busy() const;
  // When Service is next due, in milliseconds from nowMs: pollMs while
  // something waits on the engine (text to feed or to be keyed, PTT to drop
  // behind it, a tune behind the text), the time left while only a tune's
  // phase is timed, -1 when nothing is due.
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
    std::optional<PendingReply> Reply;  // on a text's last piece
  };
  struct Waiting {
    PendingReply Reply;
    QueueMark Mark;
  };
  enum class TunePhase { Off, Queued, Lead, Keying };

  void Drop(RemoteDrop why) { ++drops_[static_cast<std::size_t>(why)]; }
  void Enqueue(const std::string& text, const RemotePeer& from);
  bool Feed(const Piece& piece);
  bool InFlight() const;
  void SetPtt(bool on);
  void Reset();
  void Abort(std::vector<RemoteReply>& out);
  void SelectDevice(const std::string& name);
  void ServiceTune(std::uint64_t nowMs);
  void EndTune();  // a tune under way lets go of the lines; a queued one is dropped

  const RemoteAlphabet alphabet_;
  RemoteHost* const host_;

  mutable std::mutex configMutex_;  // guards defaults_ and deviceNames_
  RemoteDefaults defaults_;
  std::vector<std::string> deviceNames_;

  std::deque<Piece> queue_;
  std::size_t queuedBytes_ = 0;
  std::optional<PendingReply> armed_;  // ESC h, for the next text
  std::deque<Waiting> waiting_;
  QueueMark lastMark_;  // the end of the text this session has queued
  bool wordMode_ = false;
  bool manualPtt_ = false;                // PTT switched on by ESC a
  std::optional<QueueMark> pttOffAfter_;  // ESC a 0 while our text is being keyed

  TunePhase tune_ = TunePhase::Off;
  std::uint64_t tuneMs_ = 0;     // length of the key down
  std::uint64_t tuneUntil_ = 0;  // end of the phase under way
  bool tunePtt_ = false;         // the tune switched PTT on and switches it off

  std::array<std::atomic<std::uint64_t>, RemoteDropCount> drops_{};
};
