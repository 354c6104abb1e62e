/*
 * Passes quit signals from the guard's descriptor to Qt: the notifier wakes Drain, which emits
 * Received until the guard returns 0. A negative descriptor leaves the object idle.
 */
#include "app/exit_signals.h"

#include <QSocketNotifier>

#include "platform/exit_guard.h"

QuitSignals::QuitSignals(const ExitGuard& guard, QObject* parent) : QObject(parent), guard_(guard) {
  if (guard_.QuitFd() < 0) return;
  notifier_ = new QSocketNotifier(guard_.QuitFd(), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::Drain);
}

void QuitSignals::Drain() {
  while (const int signalNumber = guard_.TakeQuitSignal()) emit Received(signalNumber);
}
