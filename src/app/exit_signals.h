// The ways out that come as signals. SIGINT, SIGTERM and SIGHUP end the keyer
// as its Exit command does: the handler only writes the signal's number into
// a pipe, and a socket notifier hands it to the UI thread, where the main
// window closes and KeyerClose runs. A crash signal (SIGSEGV, SIGABRT, SIGBUS,
// SIGFPE) cannot wait for the UI thread: its handler releases the key and PTT
// lines and silences the tone at once, then the process dies of that signal
// as it would have.
#pragma once

#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers. One instance at a time; UI thread.
  explicit QuitSignals(QObject* parent = nullptr);
  // Puts the default actions back.
  ~QuitSignals() override;

 signals:
  // On the UI thread, once per signal delivered.
  void Received(int signalNumber);

 private:
  void Drain();

  int pipe_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
};

// Installs the crash handlers: KeyerEmergencyRelease, then the default action
// of the same signal. Call before the engine starts.
void InstallCrashRelease();
