// Network keying as a front-end of the keyer session: the cwdaemon-protocol
// server (RemoteServer), started, rebound or stopped as the session's
// [Network] settings say (or this run's address and port, tavokd's options),
// with the engine's settings as they stand as what ESC 0 returns to, the
// session's device names for ESC 8, and the session's word on whether the
// keying device has failed.
//
// Threads: the session's thread; the server keys the engine on its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "remote/remote_server.h"
#include "session/keyer_session.h"
#include "settings/network_settings.h"

// Starts, stops or rebinds the server to match the settings, and gives it the
// engine's settings as they stand as what ESC 0 returns to: call it after the
// preferences have been pushed into the engine. A server already listening
// where the settings say keeps its clients' pending replies.
RemoteResult ApplyNetworkSettings(RemoteServer& server, const NetworkSettings& settings);

class NetworkFrontEnd final : public SessionFrontEnd {
 public:
  enum class Mode {
    AsSettingsSay,  // the window: [Network] Enabled switches it on and off
    Always,         // tavokd: running the daemon is the choice to key from the network
  };

  // This run's choices over [Network]'s, never saved, and the log of
  // requests and texts keyed (RemoteSession::SetLog).
  struct RunOptions {
    std::optional<std::int32_t> Port;
    std::optional<std::string> Address;
    std::function<void(const std::string&)> Log;
  };

  explicit NetworkFrontEnd(RemoteHost* host, Mode mode = Mode::AsSettingsSay, RunOptions run = {});

  std::string_view Name() const override { return "network"; }
  FrontEndState Start(KeyerSession& session) override;
  FrontEndState ApplySettings(KeyerSession& session) override;
  void Stop() override;

  const RemoteServer& Server() const { return server_; }

 private:
  RemoteServer server_;
  Mode mode_;
  RunOptions run_;
};
