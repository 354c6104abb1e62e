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

enum class TavokAction {
  Run,          // the keyer's window
  Help,         // --help: the usage text on standard output
  Version,      // --version
  ListDevices,  // --list-devices: what it could key (DeviceListing)
};

struct TavokOptions {
  std::string SettingsPath;  // empty: the file beside the executable
  TavokAction Action = TavokAction::Run;
};

// The usage text of --help.
std::string TavokUsage();
// The operator's guide where an installed program finds it
// (PREFIX/share/doc/tavok/guide.md beside PREFIX/bin/tavok), or an empty text
// when it is not there (a program run from its build folder).
std::string InstalledGuidePath();
// "tavok 0.1.0", the line of --version.
std::string TavokVersionLine();

// arguments as the program got them (the program's name first), before Qt
// takes its own. "--settings FILE" (or "--settings=FILE") chooses another
// settings file, for tests and for operators who keep several; -h/--help,
// --version and --list-devices ask for a text instead of the window; Qt's
// own options (-platform, -style, -display, ...) pass on to Qt. Anything else
// gives nothing and a message naming it in *error (the program exits 2).
std::optional<TavokOptions> ParseTavokOptions(const QStringList& arguments, std::string* error);

// The window's side of a network client's requests: they arrive on the
// server's thread and are carried out on the UI thread. The window does not
// end on a client's exit request; only the headless daemon does.
class WindowRemoteHost final : public RemoteHost {
 public:
  WindowRemoteHost(KeyerSession& session, TPref& pref, TMainForm& mainForm)
      : session_(session), pref_(pref), mainForm_(mainForm) {}
  void SelectDevice(const std::string& name) override;
  void ExitRequested() override {}
  // The console shows a client's text as it is queued; the speed box
  // follows a client's speed.
  void TextQueued(std::uint32_t firstTag, const std::string& keys, bool pttWrapped) override;
  void SpeedChanged() override;

 private:
  KeyerSession& session_;
  TPref& pref_;
  TMainForm& mainForm_;
};

// The keyer session with its front-ends (network, WinKeyer) and the three
// windows, created in this order: the main window, the about box, the
// preferences dialog (whose creation has the session start the engine and
// apply the settings). Destroyed in the opposite order: the session, last
// but the front-ends, shuts the keyer down.
struct KeyerWindows {
  explicit KeyerWindows(const KeyerSessionOptions& options);

  // Takes in the devices that failed while in use (each then keys the
  // simulated port) and shows the news on the Hardware page and in the main
  // window. The program calls it when the devices' event descriptor is
  // readable.
  void CheckDevices();
  // Tries again the failed devices whose retry is due and shows what came
  // back, there too.
  void ReopenDevices();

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
