/*
 * Works out where the server should listen and starts, moves or stops it to match. Start hands
 * over the device names, failure check and log first, because the server passes them on when it
 * opens a session; ApplySettings can then be called again after each change.
 */
#include "remote/network_front_end.h"

#include <string>

RemoteResult ApplyNetworkSettings(RemoteServer& server, const NetworkSettings& settings) {
  if (!settings.Enabled) {
    server.Stop();
    return {};
  }
  server.SetDefaults(DefaultsFromEngine());
  if (!IsValidNetworkPort(settings.Port)) {
    server.Stop();
    return {"Network keying: port " + std::to_string(settings.Port) + " is not 1 to 65535"};
  }
  const auto port = static_cast<std::uint16_t>(settings.Port);
  if (server.Running() && server.Address() == settings.Address && server.Port() == port) return {};
  return server.Start(settings.Address, port);
}

NetworkFrontEnd::NetworkFrontEnd(RemoteHost* host, Mode mode, RunOptions run)
    : server_(host), mode_(mode), run_(std::move(run)) {}

FrontEndState NetworkFrontEnd::Start(KeyerSession& session) {
  server_.SetDeviceNames(session.DeviceChoiceNames());
  // The server's thread may call this for as long as it runs, so the session must outlive it.
  server_.SetKeyingFailed([&session] { return session.KeyingFailed(); });
  server_.SetLog(run_.Log);
  return ApplySettings(session);
}

FrontEndState NetworkFrontEnd::ApplySettings(KeyerSession& session) {
  // A local copy: this run's overrides go into it and leave the session's settings as they are.
  NetworkSettings settings = session.Network();
  if (mode_ == Mode::Always) settings.Enabled = true;
  if (run_.Port) settings.Port = *run_.Port;
  if (run_.Address) settings.Address = *run_.Address;
  const RemoteResult result = ApplyNetworkSettings(server_, settings);
  if (!result.Ok()) return {result.Error, true};
  if (!server_.Running()) return {"Off.", false};
  return {"Listening on " + server_.Address() + " port " + std::to_string(server_.Port()) + ".",
          false};
}

void NetworkFrontEnd::Stop() {
  server_.Stop();
}
