/*
 * Runs a UDP socket and a RemoteSession on a thread of its own. Start opens both and launches Run,
 * which calls PollOnce until Stop; each pass hands the waiting datagrams to the session, lets it
 * do its timed work and sends the replies that gives. The setters keep their values in the server,
 * and Open copies them into the new session, so they can be called before Start. Stop joins the
 * thread before the session and the descriptors it uses go away.
 */
#include "remote/remote_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "encoding/code_table.h"
#include "platform/periodic_timer.h"

namespace {

std::uint64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string Failure(const std::string& what, const std::string& address, std::uint16_t port,
                    int error) {
  return "Network keying: " + what + " " + address + " port " + std::to_string(port) + ": " +
         std::strerror(error);
}

}  // namespace

RemoteServer::RemoteServer(RemoteHost* host, Clock clock)
    : host_(host), clock_(clock ? std::move(clock) : Clock(SteadyMs)) {}

RemoteServer::~RemoteServer() {
  Stop();
}

RemoteResult RemoteServer::Open(const std::string& address, std::uint16_t port) {
  // Opening again drops the earlier socket and session, so there is at most one of each.
  Close();
  sockaddr_storage local{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&local);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&local);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    return {"Network keying: \"" + address + "\" is not a numeric IPv4 or IPv6 address"};
  }
  const int fd = socket(local.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return {Failure("cannot open a socket for", address, port, errno)};
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), length) != 0) {
    // Saved first, because close() may change errno before the message is made.
    const int error = errno;
    close(fd);
    return {Failure("cannot listen on", address, port, error)};
  }
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof(bound);
  // Port 0 lets the system choose a port, so the one really bound is read back for port_.
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &boundLength);
  port_ = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                           : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  fd_ = fd;
  address_ = address;
  session_ = std::make_unique<RemoteSession>(AlphabetOf(CodeTable), host_);
  session_->SetDefaults(defaults_);
  session_->SetDeviceNames(deviceNames_);
  session_->SetKeyingFailed(keyingFailed_);
  session_->SetLog(log_);
  return {};
}

void RemoteServer::PollOnce(int timeoutMs) {
  if (fd_ < 0) return;
  // wakeFd_ exists only after Start; when PollOnce is used on an opened server without the thread,
  // only the socket is polled.
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  const int n = poll(fds, wakeFd_ >= 0 ? 2 : 1, timeoutMs);
  std::vector<RemoteReply> replies;
  // Read after the wait, so the time spent in poll() counts for the session.
  const std::uint64_t now = clock_();
  if (n > 0 && (fds[0].revents & POLLIN)) {
    // One byte more than a request may have, to tell an oversized datagram.
    char buffer[MaxDatagramBytes + 1];
    // Bounded, so that a steady stream of datagrams cannot keep Service, the replies and Run's
    // look at stop_ waiting. What is left over makes the next poll() return at once.
    for (int i = 0; i < BatchDatagrams; ++i) {
      RemotePeer from;
      socklen_t fromLength = sizeof(from.Address);
      const ssize_t got = recvfrom(fd_, buffer, sizeof(buffer), 0,
                                   reinterpret_cast<sockaddr*>(from.Address.data()), &fromLength);
      if (got < 0) break;  // EAGAIN: nothing more for now
      from.Length = fromLength;
      session_->Handle(std::string_view(buffer, static_cast<std::size_t>(got)), from, now, replies);
    }
  }
  // Runs after a timeout too, since that is how the session's timed work gets its turn.
  session_->Service(now, replies);
  Send(replies);
}

void RemoteServer::Send(const std::vector<RemoteReply>& replies) {
  for (const RemoteReply& r : replies) {
    // A reply that cannot go (the client has gone) is no error of ours.
    sendto(fd_, r.Text.data(), r.Text.size(), MSG_DONTWAIT,
           reinterpret_cast<const sockaddr*>(r.Peer.Address.data()), r.Peer.Length);
  }
}

// Does nothing harmful when nothing is open, which Open and a repeated Stop rely on. The server's
// thread must not be running, as it uses session_ and fd_ without a lock.
void RemoteServer::Close() {
  if (session_) session_->Release();
  session_.reset();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  address_.clear();
  port_ = 0;
}

RemoteResult RemoteServer::Start(const std::string& address, std::uint16_t port) {
  Stop();
  RemoteResult r = Open(address, port);
  if (!r.Ok()) return r;
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    const int error = errno;
    // No thread exists yet, so the socket and session can be closed directly.
    Close();
    return {Failure("cannot start the server for", address, port, error)};
  }
  // An earlier Stop may have left it true, and the new thread would end at once; so it is cleared
  // before the thread starts.
  stop_ = false;
  thread_ = std::thread([this] {
    ApplyFrontEndPriority();
    Run();
  });
  return {};
}

void RemoteServer::Run() {
  // At rest poll() waits for a datagram or Stop, with no timeout.
  while (!stop_.load()) PollOnce(session_->DueInMs(clock_(), ServicePeriodMs));
}

void RemoteServer::Stop() {
  if (thread_.joinable()) {
    // Set before the write, so that Run, once woken, sees it. The eventfd is not read, so it stays
    // readable and a poll() entered late returns as well.
    stop_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = write(wakeFd_, &one, sizeof(one));
    thread_.join();
  }
  // Only after the join, since PollOnce polls this descriptor.
  if (wakeFd_ >= 0) close(wakeFd_);
  wakeFd_ = -1;
  Close();
}

void RemoteServer::SetDefaults(const RemoteDefaults& defaults) {
  defaults_ = defaults;
  if (session_) session_->SetDefaults(defaults);
}

void RemoteServer::SetKeyingFailed(std::function<bool()> failed) {
  // Reaches a session only when Open makes the next one, as does the log; a running session keeps
  // what it had.
  keyingFailed_ = std::move(failed);
}

void RemoteServer::SetLog(std::function<void(const std::string&)> log) {
  log_ = std::move(log);
}

void RemoteServer::SetDeviceNames(std::vector<std::string> names) {
  deviceNames_ = names;
  if (session_) session_->SetDeviceNames(std::move(names));
}
