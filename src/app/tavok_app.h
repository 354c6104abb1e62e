// The keyer program: sets the application up, creates the keyer session and
// the three windows in their order (main window, about box, preferences
// dialog, whose creation has the session start the engine), runs the message
// loop, and on the way out, whichever it is, closes the keyer before the main
// window closes, then lets the session end the paddle thread and close the
// devices. UI thread.
#pragma once

#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "console/about_box.h"
#include "console/main_form.h"
#include "remote/network_front_end.h"
#include "remote/remote_session.h"
#include "remote/winkeyer_front_end.h"
#include "session/keyer_session.h"
#include "settings/pref_dialog.h"

class QApplication;
class QuitSignals;

struct TavokOptions {
  std::string SettingsPath;  // empty: the file beside the executable
};

// "--settings PATH" (or "--settings=PATH") chooses another settings file, for
// tests and for operators who keep several. Nothing else is accepted; an
// unknown argument gives nothing and the message in *error.
std::optional<TavokOptions> ParseTavokOptions(const QStringList& arguments, std::string* error);

// The window's side of a network client's requests: they arrive on the
// server's thread and are carried out on the UI thread. The window does not
// end on a client's exit request; only the headless daemon does.
class WindowRemoteHost final : public RemoteHost {
 public:
  WindowRemoteHost(KeyerSession& session, TPref& pref) : session_(session), pref_(pref) {}
  void SelectDevice(const std::string& name) override;
  void ExitRequested() override {}

 private:
  KeyerSession& session_;
  TPref& pref_;
};

// The keyer session with its front-ends (network, WinKeyer) and the three
// windows, created in this order: the main window, the about box, the
// preferences dialog (whose creation has the session start the engine and
// apply the settings). Destroyed in the opposite order: the session, last
// but the front-ends, shuts the keyer down.
struct KeyerWindows {
  explicit KeyerWindows(const KeyerSessionOptions& options);

  NetworkFrontEnd Network;
  WinKeyerFrontEnd WinKeyer;
  KeyerSession Session;
  TMainForm MainForm;
  TAboutBox AboutBox;
  TPref Pref;
  WindowRemoteHost Host;
};

// Every way out besides the window's own: the quit signals and the session's
// end close the main window (which runs KeyerClose first); the application's
// quit runs KeyerClose should anything else end the loop; the main window's
// closing ends the application, taking the other windows with it.
void ConnectWaysOut(QApplication& app, KeyerWindows& windows, QuitSignals& quitSignals);

// The whole program. started, when given, runs once the main window is
// shown and before the message loop (a test's hook).
int RunTavok(int argc, char** argv, const std::function<void()>& started = {});
