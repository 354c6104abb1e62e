// A logging program on the WinKeyer link: opens it as a serial port, sets
// 1200 baud 8N2 raw as a WinKeyer client does, writes and reads bytes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

class WinKeyerClient {
 public:
  explicit WinKeyerClient(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(fd_, 0) << path << ": " << std::strerror(errno);
    termios t{};
    EXPECT_EQ(tcgetattr(fd_, &t), 0);
    cfmakeraw(&t);
    cfsetspeed(&t, B1200);
    t.c_cflag |= CSTOPB;
    EXPECT_EQ(tcsetattr(fd_, TCSANOW, &t), 0);  // taken, and meaningless to a pty
  }
  ~WinKeyerClient() { Close(); }
  WinKeyerClient(const WinKeyerClient&) = delete;
  WinKeyerClient& operator=(const WinKeyerClient&) = delete;

  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  void Send(std::initializer_list<std::uint8_t> bytes) {
    const std::string s(bytes.begin(), bytes.end());
    EXPECT_EQ(write(fd_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  // The bytes that arrive within waitMs, at most n of them.
  std::string Read(std::size_t n, int waitMs = 2000) {
    std::string got;
    while (got.size() < n) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, waitMs) <= 0) break;
      char buffer[64];
      const ssize_t r = read(fd_, buffer, std::min(sizeof(buffer), n - got.size()));
      if (r <= 0) break;
      got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
  }
  // The echo test's answer: once it is back, the port has handled every
  // byte sent before it.
  bool Echo(std::uint8_t byte) {
    Send({0x00, 0x04, byte});
    return Read(1) == std::string(1, static_cast<char>(byte));
  }

 private:
  int fd_ = -1;
};
