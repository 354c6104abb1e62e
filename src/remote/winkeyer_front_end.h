// The WinKeyer port as a front-end of the keyer session: a pseudo-terminal
// served on Tavok's engine (WinKeyerPort over TavokEngine), published at the
// link [WinKeyer] names (or the default place), started, moved or stopped as
// the session's [WinKeyer] settings say. tavokd --winkeyer PATH forces it on
// at PATH for one run, whatever the settings file says.
//
// When the operator applies new settings while a client holds the keyer,
// those become what the client's host close gives back.
//
// Threads: the session's thread, for every call; the port keys the engine on
// its own thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "remote/winkeyer_engine.h"
#include "remote/winkeyer_port.h"
#include "session/keyer_session.h"
#include "settings/winkeyer_settings.h"

class WinKeyerFrontEnd final : public SessionFrontEnd {
 public:
  // forcedLink: served there for this run whatever [WinKeyer] says; nothing:
  // as the settings say.
  explicit WinKeyerFrontEnd(std::optional<std::string> forcedLink = std::nullopt);

  std::string_view Name() const override { return "winkeyer"; }
  FrontEndState Start(KeyerSession& session) override;
  FrontEndState ApplySettings(KeyerSession& session) override;
  void Stop() override;
  // "Off.", the link and its terminal with whether a client has it open, or
  // what went wrong at the last start or apply.
  std::optional<FrontEndState> CurrentState() const override;

  // Where the port would be published for these settings; empty when off.
  std::string LinkFor(const WinKeyerSettings& settings, const std::string& settingsFolder) const;
  const WinKeyerPort& Port() const { return port_; }

 private:
  TavokEngine engine_;
  WinKeyerPort port_{engine_};
  std::optional<std::string> forcedLink_;
  std::string error_;  // the last start's or apply's failure
};
