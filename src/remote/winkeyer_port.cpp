#include "remote/winkeyer_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "encoding/code_table.h"

namespace {

constexpr const char* PtsPrefix = "/dev/pts/";

std::uint64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string Failure(const std::string& what, int error, const std::string& fix = {}) {
  std::string s = "WinKeyer port: " + what + ": " + std::strerror(error);
  if (!fix.empty()) s += " (" + fix + ")";
  return s;
}

// The target of the symbolic link at path, or nothing when it is none.
std::optional<std::string> LinkTarget(const std::string& path) {
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof(target) - 1);
  if (n < 0) return std::nullopt;
  return std::string(target, static_cast<std::size_t>(n));
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes the folder and the missing folders above it, private to the user.
int MakeFolders(const std::string& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (errno != ENOENT) return errno;
  const std::string parent = FolderOf(folder);
  if (parent != folder) {
    if (const int e = MakeFolders(parent)) return e;
  }
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace

WinKeyerPort::WinKeyerPort(WinKeyerEngine& engine, Clock clock, WinKeyerVersion version)
    : engine_(engine), clock_(clock ? std::move(clock) : Clock(SteadyMs)), version_(version) {}

WinKeyerPort::~WinKeyerPort() {
  Stop();
}

void WinKeyerPort::SetRaw() {
  termios t{};
  if (tcgetattr(holder_, &t) != 0) return;
  cfmakeraw(&t);
  cfsetispeed(&t, B1200);
  cfsetospeed(&t, B1200);
  t.c_cflag |= CSTOPB | CLOCAL | CREAD;  // 8N2, as a WinKeyer's port
  tcsetattr(holder_, TCSANOW, &t);
}

WinKeyerResult WinKeyerPort::Open(const std::string& linkPath) {
  Close();
  if (linkPath.empty()) return {"WinKeyer port: no path for the link ([WinKeyer] Link is empty)"};
  struct stat st {};
  if (lstat(linkPath.c_str(), &st) == 0) {
    const std::optional<std::string> target = LinkTarget(linkPath);
    if (!target) {
      return {"WinKeyer port: " + linkPath +
              " exists and is not a symbolic link; remove it or choose another [WinKeyer] Link"};
    }
    if (!target->starts_with(PtsPrefix)) {
      return {"WinKeyer port: " + linkPath + " is a symbolic link to " + *target +
              ", not one Tavok made; remove it or choose another [WinKeyer] Link"};
    }
  } else if (errno != ENOENT) {
    return {Failure("cannot look at " + linkPath, errno)};
  }
  if (const int e = MakeFolders(FolderOf(linkPath))) {
    return {Failure("cannot make the folder " + FolderOf(linkPath), e,
                    "choose another [WinKeyer] Link")};
  }

  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0) return {Failure("cannot open a pseudo-terminal (/dev/ptmx)", errno)};
  char name[128];
  if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
      ptsname_r(master_, name, sizeof(name)) != 0) {
    const int e = errno;
    Close();
    return {Failure("cannot unlock the pseudo-terminal's slave", e)};
  }
  slave_ = name;
  holder_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  notify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (holder_ < 0 || notify_ < 0 || wakeFd_ < 0 ||
      inotify_add_watch(notify_, name, IN_OPEN | IN_CLOSE) < 0) {
    const int e = errno;
    Close();
    return {Failure("cannot watch " + std::string(name), e)};
  }
  SetRaw();

  // A link under a temporary name, renamed over the path: a client never
  // finds the path missing or half made.
  const std::string temporary = linkPath + ".tavok-" + std::to_string(getpid());
  unlink(temporary.c_str());
  if (symlink(name, temporary.c_str()) != 0 || rename(temporary.c_str(), linkPath.c_str()) != 0) {
    const int e = errno;
    unlink(temporary.c_str());
    Close();
    return {Failure("cannot publish the port as " + linkPath, e, "choose another [WinKeyer] Link")};
  }
  link_ = linkPath;
  clients_ = 0;
  session_ = std::make_unique<WinKeyerSession>(engine_, WinKeyerAlphabetOf(CodeTable), version_);
  engine_.SetPaddleWake(&WinKeyerPort::WakeFromPaddle, this);
  return {};
}

void WinKeyerPort::WakeFromPaddle(void* self) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = write(static_cast<WinKeyerPort*>(self)->wakeFd_, &one, 8);
}

void WinKeyerPort::PollOnce(int timeoutMs) {
  if (master_ < 0) return;
  pollfd fds[3] = {{master_, POLLIN, 0}, {notify_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  const int n = poll(fds, 3, timeoutMs);
  const std::uint64_t now = clock_();
  std::string out;

  // Opens and closes of the slave since the last look. Opens count before the
  // bytes read below, closes after them: a client that wrote and left at once
  // is still answered (to no one) before the session starts afresh.
  int opened = 0, closed = 0;
  if (n > 0 && (fds[1].revents & POLLIN)) {
    alignas(inotify_event) char events[4096];
    ssize_t got;
    while ((got = read(notify_, events, sizeof(events))) > 0) {
      for (char* p = events; p < events + got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(p);
        if (e->mask & IN_OPEN) ++opened;
        if (e->mask & IN_CLOSE) ++closed;
        p += sizeof(inotify_event) + e->len;
      }
    }
  }
  if (clients_ == 0 && opened > 0) {
    tcflush(holder_, TCIFLUSH);  // replies written while nobody listened
  }
  clients_ += opened;
  if (n > 0 && (fds[2].revents & POLLIN)) {
    std::uint64_t count;
    [[maybe_unused]] const ssize_t r = read(wakeFd_, &count, sizeof(count));
  }
  {
    std::lock_guard<std::mutex> hold(operatorLock_);
    if (operator_) session_->SetOperatorSettings(*operator_);
    operator_.reset();
  }
  if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) ReadClient(now, out);
  session_->Service(now, out);
  if (!out.empty() && clients_ > 0) {
    // A client that does not read loses what does not fit; it never blocks us.
    [[maybe_unused]] const ssize_t w = write(master_, out.data(), out.size());
  }
  clients_ = std::max(0, clients_ - closed);
  if (closed > 0 && clients_ == 0) {
    session_->ClientGone();
    tcflush(holder_, TCIFLUSH);
    SetRaw();  // the next client finds the port as a WinKeyer's again
  }
}

void WinKeyerPort::SetOperatorSettings(const WinKeyerEngineSettings& settings) {
  {
    std::lock_guard<std::mutex> hold(operatorLock_);
    operator_ = settings;
  }
  if (wakeFd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = write(wakeFd_, &one, sizeof(one));
  }
}

void WinKeyerPort::ReadClient(std::uint64_t now, std::string& out) {
  std::uint8_t buffer[1024];
  for (;;) {
    const ssize_t got = read(master_, buffer, sizeof(buffer));
    if (got > 0) {
      session_->Receive(std::span<const std::uint8_t>(buffer, static_cast<std::size_t>(got)), now,
                        out);
      continue;
    }
    if (got < 0 && errno == EIO) {
      // No slave descriptor is open (ours was lost): not an error, the next
      // client is served once ours is back.
      if (holder_ >= 0) close(holder_);
      holder_ = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
    return;  // EAGAIN: nothing more for now
  }
}

void WinKeyerPort::Close() {
  if (session_) session_->ClientGone();
  if (master_ >= 0 || session_) engine_.SetPaddleWake(nullptr, nullptr);
  session_.reset();
  if (!link_.empty()) {
    // Only our own link: another Tavok may have taken the path since.
    if (LinkTarget(link_) == slave_) unlink(link_.c_str());
  }
  for (int* fd : {&holder_, &notify_, &wakeFd_, &master_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  link_.clear();
  slave_.clear();
  clients_ = 0;
  std::lock_guard<std::mutex> hold(operatorLock_);
  operator_.reset();
}

WinKeyerResult WinKeyerPort::Start(const std::string& linkPath) {
  Stop();
  WinKeyerResult r = Open(linkPath);
  if (!r.Ok()) return r;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return {};
}

void WinKeyerPort::Run() {
  while (!stop_.load()) PollOnce(session_->DueInMs(clock_()));
}

void WinKeyerPort::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t w = write(wakeFd_, &one, sizeof(one));
    thread_.join();
  }
  Close();
}
