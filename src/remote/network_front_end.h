// Network keying as a front-end of the keyer session: the cwdaemon-protocol
// server (RemoteServer), started, rebound or stopped as the session's
// [Network] settings say, with the engine's settings as they stand as what
// ESC 0 returns to and the session's device names for ESC 8.
//
// Threads: the session's thread; the server keys the engine on its own.
#pragma once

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

  explicit NetworkFrontEnd(RemoteHost* host, Mode mode = Mode::AsSettingsSay);

  std::string_view Name() const override { return "network"; }
  FrontEndState Start(KeyerSession& session) override;
  FrontEndState ApplySettings(KeyerSession& session) override;
  void Stop() override;

  const RemoteServer& Server() const { return server_; }

 private:
  RemoteServer server_;
  Mode mode_;
};
