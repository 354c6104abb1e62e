#include "app/tavok_app.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/exit_signals.h"
#include "console/fonts.h"
#include "console/pictures.h"
#include "keyer/keyer_control.h"
#include "platform/exit_guard.h"
#include "platform/periodic_timer.h"
#include "platform/pi_mutex.h"
#include "settings/settings_file.h"

namespace {

void ReportLine(const std::string& message) {
  std::fprintf(stderr, "tavok: %s\n", message.c_str());
}

}  // namespace

void WindowRemoteHost::SelectDevice(const std::string& name) {
  QMetaObject::invokeMethod(
      &pref_,
      [this, name] {
        session_.SelectDevice(name);
        pref_.ShowDevices();
      },
      Qt::QueuedConnection);
}

// The remote host is created last, but the server calls it only once the
// front-ends have started, at the main window's first show.
KeyerWindows::KeyerWindows(const KeyerSessionOptions& options)
    : Network(&Host),
      Session(options),
      AboutBox(QString::fromStdString(options.SettingsPath)),
      Pref(MainForm, Session),
      Host(Session, Pref) {
  MainForm.SetAboutBox(&AboutBox);
  Session.AddFrontEnd(Network);
}

void ConnectWaysOut(QApplication& app, KeyerWindows& windows, QuitSignals& quitSignals) {
  TMainForm& mainForm = windows.MainForm;
  QObject::connect(&quitSignals, &QuitSignals::Received, &mainForm, &TMainForm::close);
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &mainForm,
                   [&mainForm](QSessionManager&) { mainForm.close(); });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &mainForm, &TMainForm::ShutDownKeyer);
  QObject::connect(&mainForm, &TMainForm::Closed, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
}

std::optional<TavokOptions> ParseTavokOptions(const QStringList& arguments, std::string* error) {
  TavokOptions options;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (arg == QLatin1String("--settings") && i + 1 < arguments.size()) {
      options.SettingsPath = arguments[++i].toStdString();
    } else if (arg.startsWith(QLatin1String("--settings="))) {
      options.SettingsPath = arg.mid(11).toStdString();
    } else {
      *error = "unknown argument \"" + arg.toStdString() + "\"; usage: tavok [--settings FILE]";
      return std::nullopt;
    }
  }
  return options;
}

int RunTavok(int argc, char** argv, const std::function<void()>& started) {
  // First of all: from here on every way out releases the lines, the loss
  // of the X display (an exit() inside Qt) included.
  ExitGuard exitGuard(KeyerExitActions(), ExitGuard::Quit::Orderly);
  // The windows are laid out in pixels and are not rescaled for the screen's
  // pixel density.
  if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING")) {
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromLatin1(AppTitle));
  std::string error;
  const std::optional<TavokOptions> options = ParseTavokOptions(app.arguments(), &error);
  if (!options) {
    std::fprintf(stderr, "tavok: %s\n", error.c_str());
    return 2;
  }
  InstallFontSubstitutions();
  QApplication::setWindowIcon(ApplicationIcon());

  // The engine's platform: its lock and its 1 ms tick; the session keeps the
  // I/O space, where the devices go once discovery has placed the ports.
  PiMutex engineLock;
  PeriodicTimer timer;
  KeyerSessionOptions sessionOptions;
  const SettingsFileStart settingsFile = StartSettingsFile(options->SettingsPath);
  for (const std::string& note : settingsFile.Notes) ReportLine(note);
  sessionOptions.SettingsPath = settingsFile.Path;
  sessionOptions.Lock = &engineLock;
  sessionOptions.Timer = &timer;
  sessionOptions.Report = ReportLine;

  QuitSignals quitSignals(exitGuard);
  KeyerWindows windows(sessionOptions);
  // A device that fails while in use is closed and its slot keys the
  // simulated port; the operator learns of it here and on the Hardware
  // page, as soon as the devices say so.
  // A failed device is tried again when its retry is due and keys again
  // once it answers; the timer runs only while one waits.
  QTimer deviceRetry;
  deviceRetry.setSingleShot(true);
  const auto armRetry = [&windows, &deviceRetry] {
    const int due = windows.Session.DeviceRetryInMs();
    if (due >= 0) deviceRetry.start(due);
  };
  QObject::connect(&deviceRetry, &QTimer::timeout, [&windows, armRetry] {
    windows.Session.ReopenDueDevices();
    armRetry();
  });
  std::unique_ptr<QSocketNotifier> deviceWatch;
  if (const int fd = windows.Session.DeviceEventFd(); fd >= 0) {
    deviceWatch = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(deviceWatch.get(), &QSocketNotifier::activated, [&windows, armRetry] {
      windows.Session.CheckDeviceFailures();
      armRetry();
    });
  }
  armRetry();  // a device missing at start is tried again too

  ConnectWaysOut(app, windows, quitSignals);
  windows.MainForm.show();
  if (started) started();
  const int status = app.exec();
  windows.MainForm.ShutDownKeyer();
  // The windows close; then the session joins the paddle thread (after
  // KeyerClose: a thread left polling into the program's end would be a
  // crash) and closes the devices, releasing every line.
  return status;
}
