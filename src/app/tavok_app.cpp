#include "app/tavok_app.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/exit_signals.h"
#include "console/fonts.h"
#include "console/pictures.h"
#include "keyer/keyer_control.h"
#include "platform/exit_guard.h"
#include "platform/periodic_timer.h"
#include "platform/pi_mutex.h"
#include "session/device_listing.h"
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

void WindowRemoteHost::TextQueued(std::uint32_t firstTag, const std::string& keys,
                                  bool pttWrapped) {
  QMetaObject::invokeMethod(
      &mainForm_,
      [this, firstTag, keys, pttWrapped] { mainForm_.ShowRemoteText(firstTag, keys, pttWrapped); },
      Qt::QueuedConnection);
}

void WindowRemoteHost::SpeedChanged() {
  QMetaObject::invokeMethod(
      &mainForm_, [this] { mainForm_.FollowEngineSpeed(); }, Qt::QueuedConnection);
}

// The remote host is created last, but the server calls it only once the
// front-ends have started, at the main window's first show.
KeyerWindows::KeyerWindows(const KeyerSessionOptions& options)
    : Network(&Host),
      Session(options),
      AboutBox(QString::fromStdString(options.SettingsPath)),
      Pref(MainForm, Session),
      Host(Session, Pref, MainForm) {
  MainForm.SetAboutBox(&AboutBox);
  Session.AddFrontEnd(Network);
  Session.AddFrontEnd(WinKeyer);
}

void KeyerWindows::CheckDevices() {
  Session.CheckDeviceFailures();
  Pref.ShowDeviceErrors();
}

void KeyerWindows::ReopenDevices() {
  Session.ReopenDueDevices();
  Pref.ShowDeviceErrors();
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

std::string TavokUsage() {
  std::string usage =
      "usage: tavok [options]     the keyer's window\n"
      "  --settings FILE   read and save FILE instead of the keyer's settings file\n"
      "  --list-devices    list the ports and sound devices it could use, with the [Devices]\n"
      "                    values that choose them, and the settings file's bindings\n"
      "  -h, --help        this text\n"
      "  --version         the version\n"
      "Qt's own options (-platform, -display, -style, ...) pass on to Qt.\n";
  const std::string guide = InstalledGuidePath();
  usage +=
      "The operator's guide: " + (guide.empty() ? "docs/guide.md in the source" : guide) + "\n";
  return usage;
}

std::string InstalledGuidePath() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const std::filesystem::path guide = executable.parent_path() / TAVOK_GUIDE_FROM_BIN;
  if (!std::filesystem::is_regular_file(guide, error)) return {};
  return std::filesystem::weakly_canonical(guide, error).string();
}

std::string TavokVersionLine() {
  return "tavok " TAVOK_VERSION;
}

namespace {

// Qt's own command-line options, which QApplication takes out of the
// arguments later: accepted here so they reach it.
struct QtOption {
  const char* Name;
  bool TakesValue;
};
constexpr QtOption QtOptions[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true},
    {"qwindowicon", true},   {"qwindowtitle", true},
    {"session", true},       {"display", true},
    {"geometry", true},      {"style", true},
    {"stylesheet", true},    {"reverse", false},
    {"widgetcount", false},  {"nograb", false},
    {"dograb", false},
};

// The argument that named an option the parser does not know, as typed.
QString AsTyped(const QStringList& arguments, const QString& name) {
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    QString bare = arguments[i];
    while (bare.startsWith(u'-')) bare.remove(0, 1);
    if (bare.section(u'=', 0, 0) == name) return arguments[i].section(u'=', 0, 0);
  }
  return QStringLiteral("--") + name;
}

}  // namespace

std::optional<TavokOptions> ParseTavokOptions(const QStringList& arguments, std::string* error) {
  QCommandLineParser parser;
  // -platform, -style: Qt's options have one dash.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption settings(QStringLiteral("settings"), {}, QStringLiteral("FILE"));
  const QCommandLineOption listDevices(QStringLiteral("list-devices"));
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringLiteral("version"));
  for (const QCommandLineOption& option : {settings, listDevices, help, version}) {
    parser.addOption(option);
  }
  for (const QtOption& qt : QtOptions) {
    parser.addOption(QCommandLineOption(QString::fromLatin1(qt.Name), {},
                                        qt.TakesValue ? QStringLiteral("value") : QString()));
  }
  const std::string usage = "; see tavok --help";
  if (!parser.parse(arguments)) {
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty()) {
      // "Missing value after '--settings'.", worded as our other messages.
      QString text = parser.errorText();
      if (text.endsWith(u'.')) text.chop(1);
      if (!text.isEmpty()) text[0] = text[0].toLower();
      *error = text.toStdString();
    } else {
      *error = "unknown option \"" + AsTyped(arguments, unknown.first()).toStdString() + "\"";
    }
    *error += usage;
    return std::nullopt;
  }
  if (!parser.positionalArguments().isEmpty()) {
    *error = "unexpected argument \"" + parser.positionalArguments().first().toStdString() + "\"" +
             usage;
    return std::nullopt;
  }
  TavokOptions options;
  if (parser.isSet(settings)) {
    options.SettingsPath = parser.value(settings).toStdString();
    if (options.SettingsPath.empty()) {
      *error = "--settings needs a file name" + usage;
      return std::nullopt;
    }
  }
  if (parser.isSet(listDevices)) options.Action = TavokAction::ListDevices;
  if (parser.isSet(version)) options.Action = TavokAction::Version;
  if (parser.isSet(help)) options.Action = TavokAction::Help;
  return options;
}

int RunTavok(int argc, char** argv, const std::function<void()>& started) {
  // The texts that need no display come before Qt opens one.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  std::string error;
  const std::optional<TavokOptions> options = ParseTavokOptions(arguments, &error);
  if (!options) {
    std::fprintf(stderr, "tavok: %s\n", error.c_str());
    return 2;
  }
  switch (options->Action) {
    case TavokAction::Help:
      std::fputs(TavokUsage().c_str(), stdout);
      return 0;
    case TavokAction::Version:
      std::printf("%s\n", TavokVersionLine().c_str());
      return 0;
    case TavokAction::ListDevices:
      // The file is read, never made or written.
      std::fputs(ListDevicesText(options->SettingsPath.empty() ? CurrentSettingsFilePath()
                                                               : options->SettingsPath)
                     .c_str(),
                 stdout);
      return 0;
    case TavokAction::Run:
      break;
  }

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
  // simulated port; the operator learns of it here, on the Hardware page and
  // in the main window, as soon as the devices say so.
  // A failed device is tried again when its retry is due and keys again
  // once it answers; the timer runs only while one waits.
  QTimer deviceRetry;
  deviceRetry.setSingleShot(true);
  const auto armRetry = [&windows, &deviceRetry] {
    const int due = windows.Session.DeviceRetryInMs();
    if (due >= 0) deviceRetry.start(due);
  };
  QObject::connect(&deviceRetry, &QTimer::timeout, [&windows, armRetry] {
    windows.ReopenDevices();
    armRetry();
  });
  std::unique_ptr<QSocketNotifier> deviceWatch;
  if (const int fd = windows.Session.DeviceEventFd(); fd >= 0) {
    deviceWatch = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(deviceWatch.get(), &QSocketNotifier::activated, [&windows, armRetry] {
      windows.CheckDevices();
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
