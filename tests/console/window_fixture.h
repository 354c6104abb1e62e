// The keyer's three windows, created as the program creates them, over an
// engine on a manual clock with recording devices (EngineTest), a settings
// file and a stand-in for /proc in a temporary folder that is also the
// current directory (where the code-table file is looked for).
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>

#include "app/tavok_app.h"
#include "console/fonts.h"
#include "keyer/paddle.h"
#include "support/engine_fixture.h"

class WindowTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    InstallFontSubstitutions();  // as the program does before its windows
    ASSERT_TRUE(dir_.isValid());
    oldCurrent_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    QDir(dir_.path()).mkpath(QStringLiteral("proc/sys/dev/parport"));
    // The Hardware page lists devices from empty folders: nothing of this
    // machine's is looked at.
    QDir(dir_.path()).mkpath(QStringLiteral("dev"));
    // The engine keeps the fixture's recording devices unless a test opens
    // the bound devices on them.
    options_.BindEngine = false;
    options_.OpenDevices = false;
    options_.DeviceSources.DevDir = Path("dev");
    options_.DeviceSources.TtyClassDir = Path("dev");
    options_.DeviceSources.Alsa = false;
  }
  void TearDown() override {
    windows_.reset();
    PaddleClose();
    QDir::setCurrent(oldCurrent_);
    EngineTest::TearDown();
  }

  std::string Path(const std::string& name) const {
    return dir_.filePath(QString::fromStdString(name)).toStdString();
  }
  std::string SettingsPath() const {
    return settingsPath_.empty() ? Path("TAVOK.INI") : settingsPath_;
  }
  void UseSettingsPath(const std::string& path) { settingsPath_ = path; }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // A parallel port the kernel lists as parportN at base.
  void AddKernelPort(int n, int base) {
    const std::string folder = Path("proc/sys/dev/parport/parport" + std::to_string(n));
    QDir().mkpath(QString::fromStdString(folder));
    WriteFile(folder + "/base-addr", std::to_string(base) + "\t0\n");
  }
  // Settings file lines, CR LF ended.
  void WriteSettings(std::initializer_list<std::string> lines) {
    std::string bytes;
    for (const std::string& line : lines) bytes += line + "\r\n";
    WriteFile(SettingsPath(), bytes);
  }

  // The session's options beyond the settings file and /proc.
  KeyerSessionOptions& Options() { return options_; }
  KeyerWindows& Start() {
    options_.SettingsPath = SettingsPath();
    options_.ProcRoot = Path("proc");
    windows_ = std::make_unique<KeyerWindows>(options_);
    return *windows_;
  }
  KeyerWindows& Windows() { return *windows_; }

 private:
  QTemporaryDir dir_;
  QString oldCurrent_;
  std::string settingsPath_;
  KeyerSessionOptions options_;
  std::unique_ptr<KeyerWindows> windows_;
};
