// The window's quit signals. The exit guard (platform/exit_guard.h) catches
// SIGINT, SIGTERM and SIGHUP, releases the lines at once and writes the
// signal's number to its quit descriptor; a socket notifier hands it to the
// UI thread, where the main window closes and KeyerClose runs, as the Exit
// command does. Every other way out is the guard's alone.
#pragma once

#include <QObject>

class ExitGuard;
class QSocketNotifier;

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  // Watches the guard's quit descriptor. UI thread.
  explicit QuitSignals(const ExitGuard& guard, QObject* parent = nullptr);

 signals:
  // On the UI thread, once per signal delivered.
  void Received(int signalNumber);

 private:
  void Drain();

  const ExitGuard& guard_;
  QSocketNotifier* notifier_ = nullptr;
};
