/*
 * Turns the session's settings into one link path and brings the port in line with it: an empty
 * path stops the port, the same path leaves it running, another path restarts it there. The
 * outcome is kept in error_ and the port, from which CurrentState words the report.
 */
#include "remote/winkeyer_front_end.h"

#include <utility>

WinKeyerFrontEnd::WinKeyerFrontEnd(std::optional<std::string> forcedLink)
    : forcedLink_(std::move(forcedLink)) {}

std::string WinKeyerFrontEnd::LinkFor(const WinKeyerSettings& settings,
                                      const std::string& settingsFolder) const {
  if (forcedLink_) return *forcedLink_;
  if (!settings.Enabled) return {};
  return WinKeyerLinkOf(settings, settingsFolder);
}

FrontEndState WinKeyerFrontEnd::Start(KeyerSession& session) {
  return ApplySettings(session);
}

FrontEndState WinKeyerFrontEnd::ApplySettings(KeyerSession& session) {
  const std::string link = LinkFor(session.WinKeyer(), session.SettingsFolder());
  error_.clear();
  if (link.empty()) {
    port_.Stop();
  } else if (port_.Running() && port_.LinkPath() == link) {
    // Where it is: the client keeps its port, and the settings just applied
    // are the operator's from now on.
    port_.SetOperatorSettings(engine_.Settings());
  } else {
    // The old port goes first, so a failed start leaves none running, and applying the same
    // settings again makes another attempt.
    port_.Stop();
    const WinKeyerResult r = port_.Start(link);
    error_ = r.Error;
  }
  // Each path through CurrentState returns a value, so it can be dereferenced unchecked.
  return *CurrentState();
}

void WinKeyerFrontEnd::Stop() {
  port_.Stop();
}

std::optional<FrontEndState> WinKeyerFrontEnd::CurrentState() const {
  if (!error_.empty()) return FrontEndState{error_, true};
  if (!port_.Running()) return FrontEndState{"Off.", false};
  return FrontEndState{
      "On " + port_.LinkPath() + " (" + port_.SlavePath() + "); " +
          (port_.ClientConnected() ? "a client is connected." : "no client connected."),
      false};
}
