// The network keyer: a UDP socket speaking the cwdaemon protocol, bound to
// one address and port (127.0.0.1:6789 unless the settings say otherwise),
// with a RemoteSession behind it. Replies go back to the address the request
// came from, as cwdaemon's do.
//
// Plain POSIX sockets and a thread of its own rather than the window's event
// loop: the headless daemon has no window, a flood of datagrams then costs the
// server's thread and never the UI's, and the engine's thread-sanitizer tests
// stay free of Qt. The thread waits in poll() and takes the engine lock only
// for each request's own engine operation (one datagram's text at most).
//
// Threads: Start, Stop, Open, Close and the setters on the owner's thread (the
// UI thread, or the daemon's main thread); the session's work on the server's
// thread. Tests call Open, PollOnce and Close on their own thread instead of
// Start and Stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "remote/remote_session.h"

struct RemoteResult {
  std::string Error;  // empty on success; else names the address and the reason
  bool Ok() const { return Error.empty(); }
};

class RemoteServer {
 public:
  using Clock = std::function<std::uint64_t()>;  // milliseconds, monotonic
  static constexpr int BatchDatagrams = 64;      // read per wake, before servicing
  static constexpr int ServicePeriodMs = 2;      // while the session is busy

  explicit RemoteServer(RemoteHost* host = nullptr, Clock clock = {});
  ~RemoteServer();
  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;

  // Binds a UDP socket to a numeric IPv4 or IPv6 address and a port (0 picks
  // a free one). Reads the code table, so open after it has been loaded.
  RemoteResult Open(const std::string& address, std::uint16_t port);
  // Handles what has come within timeoutMs (-1: wait for it), then services
  // the session and sends the replies due.
  void PollOnce(int timeoutMs);
  // Lets go of the session's lines and closes the socket.
  void Close();

  // Open, then a thread doing PollOnce until Stop.
  RemoteResult Start(const std::string& address, std::uint16_t port);
  void Stop();
  bool Running() const { return thread_.joinable(); }

  bool IsOpen() const { return fd_ >= 0; }
  // Where the socket listens, as given to Open, and the port bound.
  const std::string& Address() const { return address_; }
  std::uint16_t Port() const { return port_; }
  // What ESC 0 returns to; the devices ESC 8 may choose. Any time.
  void SetDefaults(const RemoteDefaults& defaults);
  void SetDeviceNames(std::vector<std::string> names);
  // Whether the keying device has failed, and where each request and each
  // text keyed is logged (RemoteSession): set before Open or Start.
  void SetKeyingFailed(std::function<bool()> failed);
  void SetLog(std::function<void(const std::string&)> log);
  const RemoteDefaults& Defaults() const { return defaults_; }
  // The session while open (for its counters), else nullptr.
  const RemoteSession* Session() const { return session_.get(); }

 private:
  void Run();
  void Send(const std::vector<RemoteReply>& replies);

  RemoteHost* host_;
  Clock clock_;
  RemoteDefaults defaults_;
  std::vector<std::string> deviceNames_;
  std::function<bool()> keyingFailed_;
  std::function<void(const std::string&)> log_;
  std::unique_ptr<RemoteSession> session_;
  int fd_ = -1;
  int wakeFd_ = -1;  // eventfd: Stop ends the thread's poll
  std::string address_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};
