// The WinKeyer's serial port: a pseudo-terminal whose slave a logging program
// opens as if it were a WinKeyer's USB serial port, published under a stable
// path the operator types into the logger: a symbolic link, by default
// $XDG_RUNTIME_DIR/tavok/winkeyer (settings/winkeyer_settings.h). A
// WinKeyerSession behind it speaks the protocol.
//
// The link is put in place atomically (a link under a temporary name renamed
// over it) and removed when the port closes. A path that already exists is
// replaced only when it is a link to a pseudo-terminal, as a Tavok that ended
// without closing leaves it; anything else is an error naming the path.
//
// The port keeps a descriptor of the slave open itself, so the master never
// sees a hang-up: a client that closes and reopens the port (fldigi and N1MM
// do on every connect) is simply served again. It learns of clients coming and
// going from inotify's open and close events on the slave: when the last one
// closes, the session lets go of the lines and starts afresh for the next, and
// replies nobody read are thrown away. The client's serial settings (1200 baud,
// 8N2) are taken by the pseudo-terminal and mean nothing to it; its modem-line
// requests (DTR, RTS) are refused by the kernel's pseudo-terminal as by any.
//
// Served on a thread of its own that sleeps in poll(): it wakes for the
// client's bytes, for the paddle (the engine's paddle thread wakes it), and
// every couple of milliseconds only while characters are being keyed, for their
// echo. Each engine call takes the engine lock for that call only.
//
// Threads: Start, Stop, Open, Close on the owner's thread (the UI thread, or
// the daemon's main thread); the session's work on the port's thread. Tests
// call Open, PollOnce and Close on their own thread instead. SetOperatorSettings
// on the owner's thread too; ClientConnected from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "remote/winkeyer_session.h"

struct WinKeyerResult {
  std::string Error;  // empty on success; else names the path, the reason and the fix
  bool Ok() const { return Error.empty(); }
};

class WinKeyerPort {
 public:
  using Clock = std::function<std::uint64_t()>;  // milliseconds, monotonic

  explicit WinKeyerPort(WinKeyerEngine& engine, Clock clock = {},
                        WinKeyerVersion version = WinKeyerVersion::Wk3);
  ~WinKeyerPort();
  WinKeyerPort(const WinKeyerPort&) = delete;
  WinKeyerPort& operator=(const WinKeyerPort&) = delete;

  // Opens the pseudo-terminal and publishes its slave at linkPath (its folder
  // is made if it is missing). Reads the code table: open after it has been
  // loaded.
  WinKeyerResult Open(const std::string& linkPath);
  // Handles what has come within timeoutMs (-1: wait for it), then services
  // the session and writes its replies.
  void PollOnce(int timeoutMs);
  // Lets go of the session's lines, removes the link and closes the terminal.
  void Close();

  // Open, then a thread doing PollOnce until Stop.
  WinKeyerResult Start(const std::string& linkPath);
  void Stop();
  bool Running() const { return thread_.joinable(); }

  bool IsOpen() const { return master_ >= 0; }
  const std::string& LinkPath() const { return link_; }
  const std::string& SlavePath() const { return slave_; }
  // True while a client holds the slave open.
  bool ClientConnected() const { return clients_.load() > 0; }
  // The operator applied new settings while the port is open: they are what
  // a client that lets go gives back (see WinKeyerSession). Handed to the
  // session at its next poll; the thread is woken for it.
  void SetOperatorSettings(const WinKeyerEngineSettings& settings);
  // The session while open, else nullptr; read it only where PollOnce runs.
  const WinKeyerSession* Session() const { return session_.get(); }

 private:
  static void WakeFromPaddle(void* self);
  void Run();
  void ReadClient(std::uint64_t now, std::string& out);
  void SetRaw();

  WinKeyerEngine& engine_;
  Clock clock_;
  WinKeyerVersion version_;
  std::unique_ptr<WinKeyerSession> session_;
  int master_ = -1;
  int holder_ = -1;              // our own descriptor of the slave
  int notify_ = -1;              // inotify on the slave
  int wakeFd_ = -1;              // eventfd: Stop and the paddle end the thread's poll
  std::atomic<int> clients_{0};  // descriptors of the slave clients hold open
  std::mutex operatorLock_;
  std::optional<WinKeyerEngineSettings> operator_;  // for the session, under operatorLock_
  std::string link_;
  std::string slave_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
