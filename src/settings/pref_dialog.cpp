/*
 * Builds the preferences window and carries values between its controls and the state behind them:
 * the global Prefs and MessageText, and the session's bindings and network settings. ShowSettings
 * fills the controls from that state, ReadControls copies them back, and ApplySettings has the
 * session act on it. OK reads, applies and shows again; Save also writes the file before applying;
 * Cancel only refills the controls. Constructing the dialog already starts the keyer and applies
 * the settings, before the window is shown. SetSpeed works beside all this and changes the speed
 * at once.
 */
#include "settings/pref_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "devices/backend_registry.h"
#include "keyer/keyer_control.h"
#include "platform/text_codec.h"
#include "settings/integer_spin.h"
#include "settings/network_page.h"
#include "settings/port_discovery.h"
#include "settings/pref_host.h"
#include "settings/settings_file.h"
#include "settings/winkeyer_page.h"

namespace {

// The application's style with tabs half as wide in their margins.
class CompactTabStyle final : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    const int value = QProxyStyle::pixelMetric(metric, option, widget);
    // A tab padding of 24 pixels in the base style becomes 12; the other metrics pass through
    // unchanged.
    return metric == PM_TabBarTabHSpace ? value / 2 : value;
  }
};

// Settings texts are CP932 bytes; the widgets hold Unicode (text_codec.h has
// the rule for what has no form on the other side).
QString FromCp932(std::string_view bytes) {
  return QString::fromStdString(Cp932ToUtf8Replacing(bytes));
}

std::string ToCp932(const QString& text) {
  return Utf8ToCp932Replacing(text.toStdString());
}

QLabel* RowLabel(const QString& text, QWidget* parent) {
  return new QLabel(text, parent);
}

QSlider* Bar(int maximum, QWidget* parent) {
  auto* bar = new QSlider(Qt::Horizontal, parent);
  bar->setRange(0, maximum);
  bar->setTickInterval(10);
  bar->setTickPosition(QSlider::TicksBelow);
  return bar;
}

}  // namespace

TPref::TPref(PrefHost& host, PrefSession& session)
    : QDialog(nullptr),  // no owner: a window with its own task-bar entry
      host_(host),
      session_(session),
      decimalSeparator_(session.DecimalSeparator()) {
  // No page or control is built yet, so the host can keep the reference here but not use the
  // controls through it.
  host_.AttachPref(*this);
  setWindowTitle(QStringLiteral("Preferences"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setGeometry(DesignLeft, DesignTop, DesignWidth, DesignHeight);

  PageControl = new QTabWidget(this);
  TabSheet1 = BuildCwPage();
  tsAppearance = BuildAppearancePage();
  tsHardware = BuildHardwarePage();
  PageControl->addTab(TabSheet1, QStringLiteral("CW settings"));
  PageControl->addTab(tsAppearance, QStringLiteral("Appearance"));
  PageControl->addTab(tsHardware, QStringLiteral("Hardware"));
  tsNetwork = new NetworkPage;
  PageControl->addTab(tsNetwork, QStringLiteral("Network"));
  tsWinKeyer = new WinKeyerPage(session_);
  PageControl->addTab(tsWinKeyer, QStringLiteral("WinKeyer"));
  // Five captions fit the dialog's fixed width only with narrower tab
  // margins; the style's own would hide the last tabs behind scroll arrows.
  auto* tabStyle = new CompactTabStyle;
  // setStyle does not take ownership of the style, so the parent is what deletes it.
  tabStyle->setParent(PageControl);
  PageControl->tabBar()->setStyle(tabStyle);

  auto* panel4 = new QWidget(this);
  auto* buttons = new QHBoxLayout(panel4);
  Button11 = new QPushButton(QStringLiteral("OK"), panel4);
  Button12 = new QPushButton(QStringLiteral("Save"), panel4);
  Button13 = new QPushButton(QStringLiteral("Cancel"), panel4);
  Button11->setDefault(true);
  buttons->addWidget(Button11);
  buttons->addWidget(Button12);
  buttons->addWidget(Button13);
  connect(Button11, &QPushButton::clicked, this, &TPref::Button11Click);
  connect(Button12, &QPushButton::clicked, this, &TPref::Button12Click);
  connect(Button13, &QPushButton::clicked, this, &TPref::Button13Click);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  // The designed size holds even where this system's fonts are wider.
  column->setSizeConstraint(QLayout::SetNoConstraint);
  column->addWidget(PageControl, 1);
  column->addWidget(panel4);

  // Must stay last: it ends in ShowSettings, which writes to the controls of all five pages.
  FormCreate();
}

QWidget* TPref::BuildCwPage() {
  auto* page = new QWidget;
  auto* halves = new QHBoxLayout(page);

  // Left half: the messages, their boxes as wide as the half.
  auto* left = new QWidget(page);
  auto* messages = new QGridLayout(left);
  messages->setContentsMargins(0, 0, 0, 0);
  messages->addWidget(RowLabel(QStringLiteral("Messages"), left), 0, 0, 1, 2);
  for (int n = 1; n <= 10; ++n) {
    messages->addWidget(RowLabel(QStringLiteral("F%1").arg(n), left), n, 0);
    auto* edit = new QLineEdit(left);
    edit->setObjectName(QStringLiteral("Edit%1").arg(n));
    // A message longer than its box: the box shows its start, the tooltip
    // all of it.
    connect(edit, &QLineEdit::textChanged, edit, &QWidget::setToolTip);
    messages->addWidget(edit, n, 1);
    // Messages are numbered from 1 and the array from 0: F1's box is edits_[0], F10's is
    // edits_[9].
    edits_[static_cast<std::size_t>(n - 1)] = edit;
  }
  messages->setColumnStretch(1, 1);
  // Row 11 is empty and takes the spare height, which keeps the ten messages together at the top.
  messages->setRowStretch(11, 1);
  for (int n = 1; n < 10; ++n) setTabOrder(Edit(n), Edit(n + 1));

  // Right half (Panel1): each control fits it; long captions wrap.
  auto* panel1 = new QWidget(page);
  auto* right = new QGridLayout(panel1);
  right->setContentsMargins(0, 0, 0, 0);
  WPMBar = Bar(60, panel1);
  WPMLabel = new QLabel(panel1);
  WeightBar = Bar(100, panel1);
  WeightLabel = new QLabel(panel1);
  WPMBar->setAccessibleName(QStringLiteral("Speed"));
  WeightBar->setAccessibleName(QStringLiteral("Weight"));
  // Room for the widest value, so the label never cuts it.
  WPMLabel->setMinimumWidth(WPMLabel->fontMetrics().horizontalAdvance(QStringLiteral("60 WPM")));
  WeightLabel->setMinimumWidth(
      WeightLabel->fontMetrics().horizontalAdvance(QStringLiteral("100 %")));
  WPMLabel->setBuddy(WPMBar);
  WeightLabel->setBuddy(WeightBar);
  // valueChanged comes from dragging and from setValue alike, so the labels also follow most of
  // what ShowSettings does.
  connect(WPMBar, &QSlider::valueChanged, this, &TPref::WPMBarChange);
  connect(WeightBar, &QSlider::valueChanged, this, &TPref::WeightBarChange);
  cbSideTone = new QCheckBox(QStringLiteral("Side tone"), panel1);
  PitchSpin = new IntegerSpin(panel1);
  cbPaddleEnabled = new QCheckBox(QStringLiteral("Enable paddle"), panel1);
  cbPaddleReverse = new QCheckBox(QStringLiteral("Reverse paddle"), panel1);
  LoopMaxSpin = new IntegerSpin(panel1);
  LoopIntEdit = new QLineEdit(panel1);
  // Number boxes as wide as four digits and their arrows.
  const int numberWidth =
      PitchSpin->fontMetrics().horizontalAdvance(QStringLiteral("0000")) +
      PitchSpin->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, PitchSpin) + 12;
  // The casts give the braced list one element type; IntegerSpin* and QLineEdit* together would
  // not deduce one.
  for (QWidget* number : {static_cast<QWidget*>(PitchSpin), static_cast<QWidget*>(LoopMaxSpin),
                          static_cast<QWidget*>(LoopIntEdit)}) {
    number->setFixedWidth(numberWidth);
  }
  const auto caption = [panel1](const QString& text) {
    QLabel* label = RowLabel(text, panel1);
    label->setWordWrap(true);
    return label;
  };

  right->addWidget(WPMBar, 0, 0);
  right->addWidget(WPMLabel, 0, 1, 1, 2);
  right->addWidget(WeightBar, 1, 0);
  right->addWidget(WeightLabel, 1, 1, 1, 2);
  right->addWidget(cbSideTone, 2, 0);
  right->addWidget(PitchSpin, 2, 1);
  right->addWidget(RowLabel(QStringLiteral("Hz"), panel1), 2, 2);
  right->addWidget(cbPaddleEnabled, 3, 0, 1, 3);
  right->addWidget(cbPaddleReverse, 4, 0, 1, 3);
  right->addWidget(caption(QStringLiteral("Repeat CQ max")), 5, 0);
  right->addWidget(LoopMaxSpin, 5, 1);
  right->addWidget(caption(QStringLiteral("CQ loop interval (sec)")), 6, 0);
  right->addWidget(LoopIntEdit, 6, 1);
  right->setColumnStretch(0, 1);
  right->setRowStretch(7, 1);

  // Each half takes half the page, whatever its controls would ask for.
  for (QWidget* half : {left, panel1}) {
    // Ignored makes the layout disregard the half's preferred width, and the equal stretch of 1
    // then divides the page evenly.
    QSizePolicy even(QSizePolicy::Ignored, QSizePolicy::Preferred);
    even.setHorizontalStretch(1);
    half->setSizePolicy(even);
    halves->addWidget(half);
  }
  return page;
}

QWidget* TPref::BuildAppearancePage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  cbHideToolbar = new QCheckBox(QStringLiteral("Hide tool bar"), page);
  column->addWidget(cbHideToolbar);
  column->addStretch(1);
  return page;
}

QWidget* TPref::BuildHardwarePage() {
  // A device's error says what failed, why and the fix, in a few lines each:
  // the page scrolls rather than cut them.
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // The page takes the width of the visible area, so the error labels wrap to it and only the
  // height can outgrow the view. Without this, text could run off the side, where no scroll bar is
  // offered.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* page = new QWidget;
  scroll->setWidget(page);
  auto* column = new QVBoxLayout(page);

  gbCWPort = new QGroupBox(QStringLiteral("CW port"), page);
  auto* ports = new QHBoxLayout(gbCWPort);
  rbLPT1 = new QRadioButton(QStringLiteral("LPT1"), gbCWPort);
  rbLPT2 = new QRadioButton(QStringLiteral("LPT2"), gbCWPort);
  ports->addWidget(rbLPT1);
  ports->addWidget(rbLPT2);
  column->addWidget(gbCWPort);

  cbPTTEnabled = new QCheckBox(QStringLiteral("Enable PTT control"), page);
  column->addWidget(cbPTTEnabled);
  auto* times = new QGridLayout;
  PTTBeforeSpin = new IntegerSpin(page);
  PTTAfterSpin = new IntegerSpin(page);
  times->addWidget(RowLabel(QStringLiteral("PTT delay (ms)"), page), 0, 0);
  times->addWidget(PTTBeforeSpin, 0, 1);
  times->addWidget(RowLabel(QStringLiteral("PTT hold (ms)"), page), 1, 0);
  times->addWidget(PTTAfterSpin, 1, 1);
  column->addLayout(times);

  auto* devices = new QGroupBox(QStringLiteral("Devices"), page);
  auto* rows = new QGridLayout(devices);
  // Asked for once, while the page is built; a device found later does not join the lists, but its
  // binding can still be typed.
  const std::vector<FoundDevice> found = session_.FoundDevices();
  for (std::size_t i = 0; i < DeviceSlots.size(); ++i) {
    const DeviceRole role =
        DeviceSlots[i] == DeviceSlot::Speaker ? DeviceRole::Speaker : DeviceRole::Port;
    auto* combo = new QComboBox(devices);
    // Editable, because a binding need not be in the list: "sim:PATH", for one, names a path of
    // the operator's choice.
    combo->setEditable(true);
    combo->addItem(QStringLiteral("auto"));
    combo->setItemData(0, QString::fromStdString(KindDescription("auto")), Qt::ToolTipRole);
    for (const FoundDevice& d : found) {
      if (d.Role == role) {
        combo->addItem(QString::fromStdString(d.Binding));
        combo->setItemData(
            combo->count() - 1,
            QString::fromStdString(d.Description + "\n" + KindDescription(d.Binding)),
            Qt::ToolTipRole);
      }
    }
    auto* error = new QLabel(devices);
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color: red"));
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the fix's command, to copy
    // Each slot takes two grid rows: slot 0 has its box in row 0 and its error in row 1, slot 1
    // has them in rows 2 and 3.
    const int row = static_cast<int>(2 * i);
    rows->addWidget(
        RowLabel(QString::fromUtf8(SlotName(DeviceSlots[i]).data(),
                                   static_cast<qsizetype>(SlotName(DeviceSlots[i]).size())),
                 devices),
        row, 0);
    rows->addWidget(combo, row, 1);
    rows->addWidget(error, row + 1, 0, 1, 2);
    DeviceCombo[i] = combo;
    DeviceError[i] = error;
  }
  column->addWidget(devices);
  column->addStretch(1);
  return scroll;
}

// The keyer is started before the settings are applied to it, and the controls are filled last so
// that they show the device errors and server state that applying left behind.
void TPref::FormCreate() {
  session_.StartKeyer();
  ApplySettings();
  ShowSettings();
}

// Refills the controls from the stored state, which drops whatever was typed but not read; Cancel
// relies on that. It also updates the host's speed box and message panels, so it has an effect
// even while the window is hidden.
void TPref::ShowSettings() {
  // Untick both first: an auto-exclusive radio button cannot be unticked
  // while it is the ticked one.
  for (QRadioButton* rb : {rbLPT1, rbLPT2}) {
    rb->setAutoExclusive(false);
    rb->setChecked(false);
    rb->setAutoExclusive(true);
  }
  // A control port of 0 means that the port was not found.
  rbLPT1->setEnabled(LptControlPort[0] != 0);
  rbLPT2->setEnabled(LptControlPort[1] != 0);
  // A disabled button can still be ticked, so a chosen port that is absent now survives OK. With a
  // Prefs.Port other than 0 or 1 both buttons stay unticked, and ReadControls then leaves the
  // value alone.
  if (Prefs.Port == 0) rbLPT1->setChecked(true);
  if (Prefs.Port == 1) rbLPT2->setChecked(true);

  WPMBar->setValue(Prefs.Speed);
  // The label is set here as well because setValue emits nothing when the position stays the same.
  // It takes the slider's value, which is held to 0..60: a Prefs.Speed of 75 shows "60 WPM", while
  // the speed box below is given 75.
  WPMLabel->setText(QStringLiteral("%1 WPM").arg(WPMBar->value()));
  host_.SetSpeedBox(Prefs.Speed);

  WeightBar->setValue(Prefs.Weight);
  WeightLabel->setText(QStringLiteral("%1 %").arg(WeightBar->value()));

  LoopMaxSpin->setValue(Prefs.LoopMax);
  LoopIntEdit->setText(
      QString::fromStdString(FormatIniFloat(Prefs.LoopInterval, decimalSeparator_)));

  cbSideTone->setChecked(Prefs.SideTone);
  cbPaddleReverse->setChecked(Prefs.PaddleReverse);
  cbPaddleEnabled->setChecked(Prefs.PaddleEnabled);

  PitchSpin->setValue(Prefs.Pitch);

  for (int n = 1; n <= 10; ++n) {
    const QString text = FromCp932(MessageText[n]);
    // Kept so that ReadControls can tell an edited message from an untouched one.
    shownMessages_[static_cast<std::size_t>(n - 1)] = text;
    Edit(n)->setText(text);
    Edit(n)->setCursorPosition(0);  // the message's start in view
  }
  for (int n = 1; n <= 10; ++n)
    host_.SetStatusPanelText(StatusPanelOfMessage(n), FromCp932(MessageText[n]));

  cbPTTEnabled->setChecked(Prefs.PTTEnabled);
  PTTBeforeSpin->setValue(Prefs.PTTBefore);
  PTTAfterSpin->setValue(Prefs.PTTAfter);
  cbHideToolbar->setChecked(Prefs.HideToolBar);
  ShowDevices();
  tsNetwork->Show(session_.Network());
  ShowNetworkState();
  tsWinKeyer->Show();
}

void TPref::ShowNetworkState() {
  // When the session has no state for "network", the label keeps the text it had.
  if (const std::optional<FrontEndState> state = session_.FrontEndStateOf("network")) {
    tsNetwork->ShowServerState(state->Text, state->Error);
  }
}

void TPref::ShowDevices() {
  for (std::size_t i = 0; i < DeviceSlots.size(); ++i) {
    // In an editable box this sets the text itself, so a binding that is not among the listed
    // items is shown too.
    DeviceCombo[i]->setCurrentText(
        QString::fromStdString(BindingOf(session_.Bindings(), DeviceSlots[i])));
  }
  ShowDeviceErrors();
}

void TPref::ShowDeviceErrors() {
  for (std::size_t i = 0; i < DeviceSlots.size(); ++i) {
    const QString error = QString::fromStdString(session_.DeviceError(DeviceSlots[i]));
    // Skips a label that already has this text and the matching visibility. isHidden looks at the
    // label's own state; isVisible would also be false whenever the window is closed or another
    // tab is in front, and the comparison would then fail for a label with an error.
    if (error == DeviceError[i]->text() && error.isEmpty() == DeviceError[i]->isHidden()) continue;
    DeviceError[i]->setText(error);
    DeviceError[i]->setVisible(!error.isEmpty());
  }
  host_.ShowKeyingDevices();
}

// Copies the controls into the stored state without applying or saving anything. It has to run
// before ApplySettings and SaveSettings, which do not look at the controls.
void TPref::ReadControls() {
  if (rbLPT1->isChecked()) Prefs.Port = 0;
  if (rbLPT2->isChecked()) Prefs.Port = 1;

  for (int n = 1; n <= 10; ++n) {
    const QString text = Edit(n)->text();
    // Only an edited message is converted back. Bytes with no Unicode form are shown as a
    // replacement, and converting that text again would overwrite the original bytes of a message
    // nobody touched.
    if (text != shownMessages_[static_cast<std::size_t>(n - 1)]) MessageText[n] = ToCp932(text);
  }

  Prefs.Speed = WPMBar->value();
  Prefs.Weight = WeightBar->value();

  Prefs.SideTone = cbSideTone->isChecked();
  Prefs.PaddleEnabled = cbPaddleEnabled->isChecked();
  Prefs.PaddleReverse = cbPaddleReverse->isChecked();

  // A text that is no number keeps the interval, silently.
  if (const auto interval = ParseIniFloat(LoopIntEdit->text().toStdString(), decimalSeparator_)) {
    Prefs.LoopInterval = *interval;
  }

  // Unlike the interval above, a spin box whose text holds no integer gives 0, so an emptied box
  // stores 0 and not the earlier value.
  Prefs.LoopMax = LoopMaxSpin->value();
  Prefs.Pitch = PitchSpin->value();

  Prefs.PTTEnabled = cbPTTEnabled->isChecked();
  Prefs.PTTBefore = PTTBeforeSpin->value();
  Prefs.PTTAfter = PTTAfterSpin->value();
  Prefs.HideToolBar = cbHideToolbar->isChecked();

  for (std::size_t i = 0; i < DeviceSlots.size(); ++i) {
    // BindingOf gives access to the session's own string, so this assignment changes the session's
    // bindings directly. Blanks around the typed text are dropped; nothing else about it is
    // checked here.
    BindingOf(session_.Bindings(), DeviceSlots[i]) =
        DeviceCombo[i]->currentText().trimmed().toStdString();
  }
  tsNetwork->Read(session_.Network());
  tsWinKeyer->Read();
}

void TPref::ApplySettings() {
  // Comes first, so that the network and WinKeyer states fetched below are those after the change.
  session_.ApplySettings();
  host_.SetToolBarHidden(Prefs.HideToolBar);
  ShowNetworkState();
  tsWinKeyer->ShowState();
}

std::string TPref::SaveSettings() {
  return session_.SaveSettings();
}

void TPref::ShowSaveError(QWidget* parent, const std::string& error) {
  auto* box = new QMessageBox(QMessageBox::Critical, QGuiApplication::applicationName(),
                              QString::fromStdString(error), QMessageBox::Ok, parent);
  // show returns at once and the box outlives this function, so it is made on the heap and deletes
  // itself when closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

// Changes the keyer, Prefs and the host's speed box together. The slider on the CW page is not
// moved; it catches up at the next ShowSettings.
void TPref::SetSpeed(int wpm) {
  SetWPM(static_cast<std::uint16_t>(wpm));
  Prefs.Speed = wpm;
  host_.SetSpeedBox(wpm);
}

void TPref::IncSpeed() {
  // Stops at 60, the top of the speed slider; a speed already above that is left as it is.
  if (Prefs.Speed < 60) SetSpeed(Prefs.Speed + 1);
}

void TPref::DecSpeed() {
  // The lowest speed reached by stepping down is 1: from 2 it goes to 1, and from 1 it stays.
  if (Prefs.Speed > 1) SetSpeed(Prefs.Speed - 1);
}

// Showing again after applying replaces typed text with the values actually taken: a port of 70000
// turns back into the last valid one. close only hides the window, since it is not set to delete
// itself, so the same object serves the next opening.
void TPref::Button11Click() {
  ReadControls();
  ApplySettings();
  ShowSettings();
  close();
}

void TPref::Button12Click() {
  ReadControls();
  // Saved before applying, and the error is only kept for later: the settings take effect and the
  // window closes even when the file could not be written.
  const std::string error = SaveSettings();
  ApplySettings();
  ShowSettings();
  close();
  // The box gets no parent because this window has just been closed.
  if (!error.empty()) ShowSaveError(nullptr, error);
}

void TPref::Button13Click() {
  ShowSettings();
  close();
}

// Moving the slider changes the label only; the keying speed stays the same until OK or Save reads
// the slider.
void TPref::WPMBarChange(int position) {
  WPMLabel->setText(QStringLiteral("%1 WPM").arg(position));
}

void TPref::WeightBarChange(int position) {
  WeightLabel->setText(QStringLiteral("%1 %").arg(position));
}

void TPref::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Edits left behind by closing the window from its title bar are dropped here, at the next
  // opening. A spontaneous event comes from the window system, as when a minimized window is
  // restored; refilling then would wipe out edits still in progress.
  if (!event->spontaneous()) ShowSettings();
}
