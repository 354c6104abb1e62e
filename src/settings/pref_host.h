// What the preferences dialog writes into the main window: the tool bar's
// height, the message texts of the status bar, the speed box and the word on
// the devices in use. The main
// window implements it; the dialog calls it on the UI thread.
#pragma once

#include <QString>

class TPref;

// The status bar panel that shows message n (1..10): 0..4, then 6..10; panel
// 5 is a spacer.
constexpr int StatusPanelOfMessage(int n) {
  return n <= 5 ? n - 1 : n;
}

class PrefHost {
 public:
  virtual ~PrefHost() = default;

  // The dialog introduces itself first thing on creation, before it touches
  // anything else: the speed box's change event calls back into it.
  virtual void AttachPref(TPref& pref) = 0;
  // The tool bar collapses to a 1-pixel line when hidden.
  virtual void SetToolBarHidden(bool hidden) = 0;
  virtual void SetStatusPanelText(int panel, const QString& text) = 0;
  // Puts wpm into the speed box, which holds 1..60 and fires its change event
  // only when its text changes.
  virtual void SetSpeedBox(int wpm) = 0;
  // The devices were bound, applied or failed: the window says afresh which
  // device it keys.
  virtual void ShowKeyingDevices() = 0;
};
