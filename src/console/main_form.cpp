#include "console/main_form.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QStyleOptionComplex>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

#include "console/about_box.h"
#include "console/color_memo.h"
#include "console/cq_button.h"
#include "console/elided_label.h"
#include "console/fonts.h"
#include "console/keying_indicator.h"
#include "console/keys_help.h"
#include "console/main_form_layout.h"
#include "console/pictures.h"
#include "console/status_bar.h"
#include "encoding/code_table_file.h"
#include "keyer/engine.h"
#include "keyer/front_end_ops.h"
#include "keyer/keyer_control.h"
#include "keyer/send_buffer.h"
#include "keyer/sequencer.h"
#include "settings/pref_dialog.h"
#include "settings/settings_file.h"

namespace {

// The refresh timer's wake-up. The busy hook runs on whichever thread made
// the keyer busy; it writes to the descriptor only when the timer has
// stopped, so while the keyer is busy it costs one atomic operation. The
// descriptor is made once and never closed: a paddle or network thread may
// still run the hook as a window goes.
std::atomic<bool> refreshRunning{false};

int BusyWakeFd() {
  static const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return fd;
}

void OnKeyerBusy() noexcept {
  if (refreshRunning.exchange(true)) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t w = write(BusyWakeFd(), &one, sizeof one);
}

QFont JapaneseFont() {
  return PixelFont(JapaneseFace, 13);
}

QToolButton* FlatButton(QWidget* parent, const QIcon& picture, QRect geometry) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setIcon(picture);
  button->setIconSize({18, 18});
  button->setGeometry(geometry);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

QAction* MenuItem(QMenu* menu, const QString& caption, const QString& hint,
                  const QKeySequence& shortcut = {}) {
  QAction* action = menu->addAction(caption);
  action->setStatusTip(hint);
  action->setShortcut(shortcut);
  return action;
}

// The speed box is 41 pixels wide at any screen density, and its font is
// set in pixels: arrows that grow with the density (as the styles draw
// them) would leave no room for "25". They keep the width they have at
// 96 dpi.
class PixelArrowsStyle : public QProxyStyle {
 public:
  static constexpr int ArrowsWidth = 14;

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
    if (control != CC_SpinBox) return rect;
    const QRect up = QProxyStyle::subControlRect(control, option, SC_SpinBoxUp, widget);
    const int spare = up.width() - ArrowsWidth;
    if (spare <= 0) return rect;
    const bool rightToLeft = option->direction == Qt::RightToLeft;
    switch (part) {
      case SC_SpinBoxUp:
      case SC_SpinBoxDown:
        return rightToLeft ? rect.adjusted(0, 0, -spare, 0) : rect.adjusted(spare, 0, 0, 0);
      case SC_SpinBoxEditField:
        return rightToLeft ? rect.adjusted(-spare, 0, 0, 0) : rect.adjusted(0, 0, spare, 0);
      default:
        return rect;
    }
  }
};

// The speed box holds any text as typed: the change handler reads the text,
// and writing the speed back puts the held value in its place.
class SpeedSpin : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;
  QLineEdit* Text() const { return lineEdit(); }

 protected:
  QValidator::State validate(QString&, int&) const override { return QValidator::Acceptable; }
  int valueFromText(const QString& text) const override {
    bool isNumber = false;
    const int value = text.toInt(&isNumber);
    return isNumber ? value : minimum();
  }
};

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QString::fromLatin1(AppTitle));
  setFont(JapaneseFont());
  // The menus keep the system's font: the font command changes only this
  // window's own font.
  QFont menuFont = QApplication::font("QMenuBar");
  menuFont.setResolveMask(QFont::AllPropertiesResolved);
  menuBar()->setFont(menuFont);

  auto* client = new QWidget(this);
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // The window may be made as small as the operator likes; the parts then
  // overlap or vanish rather than hold the window open.
  column->setSizeConstraint(QLayout::SetNoConstraint);
  client->setMinimumSize(1, 1);
  setMinimumSize(1, 1);
  setCentralWidget(client);

  BuildToolBar();
  column->addWidget(SpeedBar);

  ColorMemo = new ::ColorMemo(client);  // black, aqua text, vertical scroll bar only
  ColorMemo->setFont(JapaneseFont());
  ColorMemo->setTabChangesFocus(true);
  column->addWidget(ColorMemo, 1);

  BuildBottom();
  column->addWidget(Panel1);
  column->addWidget(StatusBar);

  setTabOrder(ColorMemo, LineEdit);
  setTabOrder(LineEdit, CallEdit);

  BuildMenus();
  ColorMemo->SetDrawHandler([this](std::u16string_view fromPos) { return ColorMemoDraw(fromPos); });
  connect(ColorMemo, &::ColorMemo::Clicked, this, &TMainForm::ColorMemoClick);
  SaveDialog = [this](const QString& proposed) { return OpenSaveDialog(proposed); };
  for (QWidget* box : {static_cast<QWidget*>(ColorMemo), static_cast<QWidget*>(LineEdit),
                       static_cast<QWidget*>(CallEdit), static_cast<QWidget*>(WPMSpin)}) {
    box->installEventFilter(this);
  }

  FontDialog = new QFontDialog(this);
  FontDialog->setOption(QFontDialog::DontUseNativeDialog);
  lastDialogFont_ = PixelFont(QStringLiteral("MS Sans Serif"), 11);
  if (auto* buttons = FontDialog->findChild<QDialogButtonBox*>()) {
    connect(buttons->addButton(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            &TMainForm::FontDialogApply);
  }

  StatusMessageTimer = new QTimer(this);
  StatusMessageTimer->setSingleShot(true);
  StatusMessageTimer->setInterval(15000);
  connect(StatusMessageTimer, &QTimer::timeout, StatusBar, &PanelStatusBar::ClearMessage);

  Timer1 = new QTimer(this);
  Timer1->setInterval(10);
  connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
  StartRefresh();
  if (BusyWakeFd() >= 0) {
    busyNotifier_ = new QSocketNotifier(BusyWakeFd(), QSocketNotifier::Read, this);
    connect(busyNotifier_, &QSocketNotifier::activated, this, [this] {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t r = read(BusyWakeFd(), &count, sizeof count);
      StartRefresh();
    });
    SetKeyerBusyHook(&OnKeyerBusy);
  }

  move(DesignLeft, DesignTop);
  resize(DesignOuterWidth, DesignOuterHeight);
}

TMainForm::~TMainForm() {
  if (busyNotifier_ != nullptr) SetKeyerBusyHook(nullptr);
}

void TMainForm::StartRefresh() {
  refreshRunning.store(true);
  if (!Timer1->isActive()) Timer1->start();
}

void TMainForm::BuildToolBar() {
  auto* bar = new QFrame(centralWidget());
  bar->setFrameStyle(QFrame::Panel | QFrame::Raised);
  bar->setFixedHeight(ToolBarHeight);
  SpeedBar = bar;

  SpeedButton2 = FlatButton(SpeedBar, ExitPicture(), {5, 4, 25, 25});
  SpeedButton2->setToolTip(QStringLiteral("Exit"));  // the hint "Exit|": short part only
  connect(SpeedButton2, &QToolButton::clicked, this, &TMainForm::FileExit);

  HemisphereButton10 = new HemisphereButton(SpeedBar);
  HemisphereButton10->setGeometry(38, 3, 28, 28);
  HemisphereButton10->setText(QStringLiteral("CQ~"));
  HemisphereButton10->setFont(PixelFont(QStringLiteral("Arial"), 11, true));
  HemisphereButton10->setToolTip(QStringLiteral("Repeat CQ, enter call sign to stop"));
  connect(HemisphereButton10, &QAbstractButton::clicked, this, &TMainForm::CQLoopButtonClick);

  OptionButton = FlatButton(SpeedBar, OptionsPicture(), {70, 4, 25, 25});
  OptionButton->setToolTip(QStringLiteral("Voice options"));
  connect(OptionButton, &QToolButton::clicked, this, &TMainForm::Environment1Click);

  auto* speedSpin = new SpeedSpin(SpeedBar);
  WPMSpin = speedSpin;
  WPMSpin->setGeometry(144, 5, 41, 22);
  WPMSpin->setRange(1, 60);
  WPMSpin->setValue(1);
  WPMSpin->setFont(JapaneseFont());
  auto* arrows = new PixelArrowsStyle;
  arrows->setParent(WPMSpin);
  WPMSpin->setStyle(arrows);
  WPMSpin->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
  // Every change of the text: typed, by the arrows or written back. The box
  // rewrites its text without a change signal, so the value's change stands
  // for that.
  wpmText_ = speedSpin->Text();
  connect(wpmText_, &QLineEdit::textEdited, this, &TMainForm::WPMSpinChange);
  connect(WPMSpin, &QSpinBox::valueChanged, this, &TMainForm::WPMSpinChange);

  Label1 = new QLabel(QStringLiteral("WPM"), SpeedBar);
  Label1->setGeometry(192, 8, 42, 13);
  Label1->setFont(JapaneseFont());
}

void TMainForm::BuildBottom() {
  Panel1 = new QFrame(centralWidget());
  Panel1->setFixedHeight(20);
  Panel1->installEventFilter(this);

  LineEdit = new QLineEdit(Panel1);
  LineEdit->setGeometry(LineEditLeft, 1, 100, 17);
  LineEdit->setFont(JapaneseFont());
  LineEdit->setMaxLength(std::numeric_limits<int>::max());  // a line is never cut while typed
  CallEdit = new QLineEdit(Panel1);
  CallEdit->setGeometry(200, 1, CallEditWidth, 17);
  CallEdit->setFont(JapaneseFont());

  StatusBar = new PanelStatusBar(StatusPanelCount, InitialPanelWidth, centralWidget());
  StatusBar->setFixedHeight(18);
  // The window's resize reaches the status bar only after the layout has run,
  // so the panel widths follow the bar's own resize.
  StatusBar->installEventFilter(this);
}

void TMainForm::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  FileSaveItem =
      MenuItem(file, QStringLiteral("Save settings"), QStringLiteral("Save current file"));
  Saveconsoletext1 = MenuItem(file, QStringLiteral("&Save console text"), {});
  FileExitItem = MenuItem(file, QStringLiteral("E&xit"), QStringLiteral("Exit this application"));
  connect(FileSaveItem, &QAction::triggered, this, &TMainForm::FileSave);
  connect(FileExitItem, &QAction::triggered, this, &TMainForm::FileExit);
  connect(Saveconsoletext1, &QAction::triggered, this, &TMainForm::Saveconsoletext1Click);

  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  Copy1 = MenuItem(edit, QStringLiteral("&Copy"), {}, QKeySequence(Qt::CTRL | Qt::Key_C));
  Paste1 = MenuItem(edit, QStringLiteral("&Paste"), {}, QKeySequence(Qt::CTRL | Qt::Key_V));
  SelectAll1 =
      MenuItem(edit, QStringLiteral("Select &All"), {}, QKeySequence(Qt::CTRL | Qt::Key_A));
  connect(Copy1, &QAction::triggered, this, &TMainForm::Copy1Click);
  connect(Paste1, &QAction::triggered, this, &TMainForm::Paste1Click);
  connect(SelectAll1, &QAction::triggered, this, &TMainForm::SelectAll1Click);

  QMenu* option = menuBar()->addMenu(QStringLiteral("&Option"));
  Environment1 = MenuItem(option, QStringLiteral("&Preferences"), {});
  Font1 = MenuItem(option, QStringLiteral("&Font"), {});
  connect(Environment1, &QAction::triggered, this, &TMainForm::Environment1Click);
  connect(Font1, &QAction::triggered, this, &TMainForm::Font1Click);

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  // There is no help file: the contents item stays hidden and does nothing.
  HelpContentsItem = MenuItem(help, QStringLiteral("&Contents"),
                              QStringLiteral("Display the help contents screen"));
  HelpContentsItem->setVisible(false);
  HelpKeysItem = MenuItem(help, QStringLiteral("&Keys"), QStringLiteral("List the keyboard"));
  connect(HelpKeysItem, &QAction::triggered, this, &TMainForm::HelpKeys);
  HelpAboutItem =
      MenuItem(help, QStringLiteral("&About..."), QStringLiteral("Show program information"));
  connect(HelpAboutItem, &QAction::triggered, this, &TMainForm::HelpAbout);

  // In the menu bar's free right end: no control of the window moves for it,
  // and it stays in view with the tool bar hidden.
  DeviceIndicator = new ElidedLabel(Qt::ElideRight, menuBar());
  // The menus' font, but no larger than the window's own 13 pixels: on a
  // dense screen the menus' grows, and the word would be cut to nothing.
  QFont indicatorFont = menuBar()->font();
  if (QFontInfo(indicatorFont).pixelSize() > 13) indicatorFont.setPixelSize(13);
  DeviceIndicator->setFont(indicatorFont);
  DeviceIndicator->setCursor(Qt::PointingHandCursor);
  connect(DeviceIndicator, &ElidedLabel::Clicked, this, &TMainForm::OpenHardwarePage);
  menuBar()->installEventFilter(this);
}

void TMainForm::PlaceDeviceIndicator() {
  int menusRight = 0;
  for (QAction* menu : menuBar()->actions()) {
    if (menu->isVisible())
      menusRight = std::max(menusRight, menuBar()->actionGeometry(menu).right());
  }
  constexpr int Gap = 12;
  constexpr int RightMargin = 4;
  const int left = menusRight + Gap;
  DeviceIndicator->setGeometry(left, 0, std::max(0, menuBar()->width() - left - RightMargin),
                               menuBar()->height());
}

void TMainForm::ShowKeyingDevices() {
  const PrefSession& session = pref_->Session();
  const KeyingIndicator indicator =
      DescribeKeying(SlotsInUse(Prefs.Port, Prefs.PTTEnabled, Prefs.SideTone),
                     [&session](DeviceSlot slot) { return session.DeviceState(slot); });
  DeviceIndicator->SetText(QString::fromStdString(indicator.Text));
  QStringList details;
  for (const std::string& line : indicator.Details) {
    details << QString::fromStdString(line).toHtmlEscaped();
  }
  // Rich text, so a long error wraps in the tooltip.
  DeviceIndicator->setToolTip(
      details.isEmpty() ? QString()
                        : QStringLiteral("<p>%1</p><p><i>Click to change it on the Hardware "
                                         "page of the preferences.</i></p>")
                              .arg(details.join(QStringLiteral("<br>"))));
  QPalette colours = menuBar()->palette();
  if (indicator.Failed) colours.setColor(QPalette::WindowText, Qt::red);
  DeviceIndicator->setPalette(colours);
}

void TMainForm::OpenHardwarePage() {
  pref_->PageControl->setCurrentWidget(pref_->tsHardware);
  Environment1Click();
}

void TMainForm::SetToolBarHidden(bool hidden) {
  SpeedBar->setFixedHeight(SpeedBarHeight(hidden));
  centralWidget()->layout()->activate();  // the console takes the freed height at once
}

void TMainForm::SetStatusPanelText(int panel, const QString& text) {
  StatusBar->SetPanelText(panel, text);
}

void TMainForm::SetSpeedBox(int wpm) {
  WPMSpin->setValue(wpm);
}

void TMainForm::ShutDownKeyer() {
  if (keyerShutDown_) return;
  keyerShutDown_ = true;
  pref_->Session().CloseKeyer();  // the front-ends stop first: no client keys behind it
}

void TMainForm::FileSave() {
  const std::string error = pref_->SaveSettings();
  if (!error.empty()) pref_->ShowSaveError(this, error);
}

void TMainForm::FileExit() {
  ShutDownKeyer();
  close();
}

void TMainForm::Environment1Click() {
  pref_->show();
  pref_->raise();
  pref_->activateWindow();
}

void TMainForm::Font1Click() {
  FontDialog->setCurrentFont(lastDialogFont_);
  if (FontDialog->exec() == QDialog::Accepted) {
    lastDialogFont_ = FontDialog->selectedFont();
    setFont(lastDialogFont_);
  }
}

void TMainForm::FontDialogApply() {
  lastDialogFont_ = FontDialog->currentFont();
  setFont(lastDialogFont_);
}

void TMainForm::HelpAbout() {
  aboutBox_->show();
  aboutBox_->raise();
  aboutBox_->activateWindow();
}

void TMainForm::HelpKeys() {
  if (!keysBox_) {
    // A window of its own beside the main window, as the about box.
    keysBox_ = std::make_unique<QDialog>(nullptr, Qt::Window);
    keysBox_->setAttribute(Qt::WA_QuitOnClose, false);
    keysBox_->setWindowTitle(QStringLiteral("Keys"));
    QString rows;
    for (const KeyHelp& row : KeyboardHelp()) {
      rows += QStringLiteral("<tr><td style='white-space:nowrap'><b>%1</b></td><td>%2</td></tr>")
                  .arg(QString::fromUtf8(row.Keys).toHtmlEscaped(),
                       QString::fromUtf8(row.Does).toHtmlEscaped());
    }
    auto* table = new QLabel(QStringLiteral("<table cellspacing='4'>%1</table>").arg(rows));
    table->setWordWrap(true);
    table->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* column = new QVBoxLayout(keysBox_.get());
    column->addWidget(table);
    constexpr int Width = 520;
    keysBox_->resize(Width, column->totalHeightForWidth(Width));
  }
  keysBox_->show();
  keysBox_->raise();
  keysBox_->activateWindow();
}

void TMainForm::Timer1Timer() {
  // Asked first: at rest no tick is left to raise the flag after the look
  // below.
  const bool atRest = SequencerIdle();
  // The sequencer raises the flag on its own thread; taking it in one step
  // loses no raise that comes during the repaint. It raises it at the end of
  // a text too, and so at a stop.
  if (TakeCharSent()) {
    ShowStops();
    if (remoteSpeedSteps_) {
      FollowEngineSpeed();
      if (QueueMarkPassed(*remoteSpeedSteps_)) remoteSpeedSteps_.reset();
    }
    ColorMemo->RepaintNow();
  }
  if (!atRest) return;
  // At rest the timer stops until the keyer is busy again. The look after
  // the stop catches work that came just before it, when the busy hook
  // still found the timer running.
  Timer1->stop();
  refreshRunning.store(false);
  if (!SequencerIdle()) StartRefresh();
}

void TMainForm::FollowEngineSpeed() {
  const int wpm = ReadKeyerSettings().Wpm;
  Prefs.Speed = wpm;
  // The engine has the speed already: the box's change event would write it
  // back, over a speed step keyed meanwhile.
  const QSignalBlocker quiet(WPMSpin);
  WPMSpin->setValue(wpm);
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TMainForm::FormShow() {
  SetSpeedBox(Prefs.Speed);
  ColorMemo->setFocus();
  if (firstShow_) {
    FitOuterSize();
    LoadCodeTable();
    pref_->Session().StartFrontEnds();  // they read the code table
    pref_->ShowNetworkState();
    firstShow_ = false;
  }
}

void TMainForm::FitOuterSize() {
  // Qt sizes the client area; the window system adds its frame. Take the
  // frame off so the outer size is the designed one.
  const QSize frame = frameGeometry().size() - geometry().size();
  resize(QSize(DesignOuterWidth, DesignOuterHeight) - frame);
}

void TMainForm::LoadCodeTable() {
  const CodeTableLoad load = pref_->Session().LoadCodeTable({});
  if (load.Error.empty()) return;
  auto* box = new QMessageBox(QMessageBox::Critical, QString::fromLatin1(AppTitle),
                              QString::fromLocal8Bit(load.Error), QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void TMainForm::FormResize() {
  const auto widths = StatusPanelWidths(StatusBar->width());
  for (int i = 0; i < StatusPanelCount; ++i) StatusBar->SetPanelWidth(i, widths[i]);
}

void TMainForm::Panel1Resize() {
  const BottomPanelLayout layout = Panel1Layout(Panel1->width());
  LineEdit->resize(layout.LineEditWidth, LineEdit->height());
  CallEdit->move(layout.CallEditLeft, CallEdit->y());
}

void TMainForm::closeEvent(QCloseEvent* event) {
  ShutDownKeyer();
  event->accept();
  emit Closed();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == menuBar() &&
      (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
    PlaceDeviceIndicator();
  } else if (watched == Panel1 && event->type() == QEvent::Resize) {
    Panel1Resize();
  } else if (watched == StatusBar && event->type() == QEvent::Resize) {
    FormResize();
  } else if ((watched == ColorMemo || watched == LineEdit || watched == CallEdit) &&
             event->type() == QEvent::KeyPress) {
    return BoxKeyEvent(static_cast<QWidget*>(watched), *static_cast<QKeyEvent*>(event));
  } else if ((watched == ColorMemo || watched == LineEdit || watched == CallEdit) &&
             event->type() == QEvent::InputMethod) {
    return BoxInputMethodEvent(static_cast<QWidget*>(watched),
                               *static_cast<QInputMethodEvent*>(event));
  } else if (event->type() == QEvent::ShortcutOverride) {
    // Text boxes claim Ctrl+C, Ctrl+V and Ctrl+A for themselves; leaving the
    // override unaccepted lets the Edit menu's short-cuts take them instead.
    const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
    for (const QAction* item : {Copy1, Paste1, SelectAll1}) {
      if (item->shortcut() == pressed) {
        event->ignore();
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}
