// The keyer program: sets the application up, creates the three windows in
// their order (main window, about box, preferences dialog, whose creation
// starts the engine), runs the message loop, and on the way out, whichever it
// is, shuts the engine down before the main window closes, then ends the
// paddle thread. UI thread.
#pragma once

#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "console/about_box.h"
#include "console/main_form.h"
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

// The three windows, created in this order: the main window, the about box,
// the preferences dialog (whose creation starts the engine and applies the
// settings). Destroyed in the opposite order.
struct KeyerWindows {
  explicit KeyerWindows(const PrefOptions& options);

  TMainForm MainForm;
  TAboutBox AboutBox;
  TPref Pref;
};

// Every way out besides the window's own: the quit signals and the session's
// end close the main window (which runs KeyerClose first); the application's
// quit runs KeyerClose should anything else end the loop; the main window's
// closing ends the application, taking the other windows with it.
void ConnectWaysOut(QApplication& app, KeyerWindows& windows, QuitSignals& quitSignals);

// The whole program. started, when given, runs once the main window is
// shown and before the message loop (a test's hook).
int RunTavok(int argc, char** argv, const std::function<void()>& started = {});
