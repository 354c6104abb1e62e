#include "app/tavok_app.h"

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>

#include "app/exit_signals.h"
#include "console/fonts.h"
#include "console/pictures.h"
#include "core/io_space.h"
#include "devices/device_set.h"
#include "keyer/engine.h"
#include "keyer/keyer_control.h"
#include "keyer/paddle.h"
#include "platform/exit_guard.h"
#include "platform/periodic_timer.h"
#include "platform/pi_mutex.h"
#include "settings/apply_settings.h"
#include "settings/port_discovery.h"
#include "settings/settings_file.h"

namespace {

void ReportDeviceError(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "tavok: %s\n", message.c_str());
}

}  // namespace

KeyerWindows::KeyerWindows(const PrefOptions& options)
    : AboutBox(QString::fromStdString(options.SettingsPath)), Pref(MainForm, options) {
  MainForm.SetAboutBox(&AboutBox);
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

  // The engine's platform: its lock, its 1 ms tick and its I/O space, where
  // the devices go once discovery has placed the ports.
  PiMutex engineLock;
  PeriodicTimer timer;
  IoSpace io;
  SetKeyerPlatform({&io, &timer, &engineLock});
  std::optional<DeviceSet> devices;
  std::unique_ptr<QSocketNotifier> deviceWatch;

  PrefOptions prefOptions;
  prefOptions.SettingsPath =
      options->SettingsPath.empty() ? CurrentSettingsFilePath() : options->SettingsPath;
  prefOptions.OpenDevices = [&](const DeviceBindings& bindings) -> DeviceSet& {
    deviceWatch.reset();
    const std::array<std::uint16_t, 2> bases = PortSlotBases(LptControlPort);
    devices.emplace(io, bases[0], bases[1]);
    devices->Bind(DeviceSlot::Lpt1, bindings.LPT1);
    devices->Bind(DeviceSlot::Lpt2, bindings.LPT2);
    devices->Bind(DeviceSlot::Speaker, bindings.Speaker);
    for (DeviceSlot slot : {DeviceSlot::Lpt1, DeviceSlot::Lpt2, DeviceSlot::Speaker}) {
      ReportDeviceError(devices->Status(slot).Error);
    }
    // A device that fails while in use is closed and its slot keys the
    // simulated port; the operator learns of it here and on the Hardware
    // page, as soon as the devices say so.
    deviceWatch = std::make_unique<QSocketNotifier>(devices->EventFd(), QSocketNotifier::Read);
    QObject::connect(deviceWatch.get(), &QSocketNotifier::activated, [&devices] {
      for (const std::string& message : devices->CheckFailures()) ReportDeviceError(message);
    });
    return *devices;
  };

  QuitSignals quitSignals(exitGuard);
  const int status = [&] {
    KeyerWindows windows(prefOptions);
    ConnectWaysOut(app, windows, quitSignals);
    windows.MainForm.show();
    if (started) started();
    const int loopStatus = app.exec();
    windows.MainForm.ShutDownKeyer();
    return loopStatus;
  }();
  // After KeyerClose: a paddle thread left polling into the program's end
  // would be a crash. Then the devices close, releasing every line.
  PaddleClose();
  deviceWatch.reset();
  devices.reset();
  SetKeyerPlatform({});
  return status;
}
