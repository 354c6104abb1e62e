// The main window's keyboard sending, message keys and text commands: each
// key event of the console, the line editor and the call-sign box becomes a
// virtual-key code and characters (MapKeyEvent), which go through the box's
// key-down and key-press handlers; what the handlers leave is typed into the
// box. UI thread.
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTimer>

#include "console/case_rules.h"
#include "console/color_memo.h"
#include "console/console_text_file.h"
#include "console/key_map.h"
#include "console/lost_text.h"
#include "console/main_form.h"
#include "console/status_bar.h"
#include "encoding/code_table.h"
#include "keyer/front_end_ops.h"
#include "keyer/keyer_control.h"
#include "keyer/port_output.h"
#include "keyer/send_buffer.h"
#include "keyer/text_queue.h"
#include "platform/text_codec.h"
#include "settings/pref_dialog.h"
#include "settings/settings_file.h"

namespace {

constexpr std::uint16_t VkF10 = VkF1 + 9;

// The characters that CommonKeyPress takes.
constexpr char32_t CtrlP = 16;
constexpr char32_t CtrlR = 18;
constexpr char32_t CtrlZ = 26;
constexpr char32_t Esc = 27;
constexpr char32_t Backslash = U'\\';

std::string Cut(std::string text) {
  if (text.size() > MaxTextBytes) text.resize(MaxTextBytes);
  return text;
}

// The engine's text of a box's text: CP932, line breaks as CR LF.
std::string EngineText(QString text) {
  return ConsoleTextBytes(text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// A text of the engine's (CP932) as the boxes show it.
QString ShownText(const std::string& cp932) {
  return QString::fromStdString(Cp932ToUtf8Replacing(cp932));
}

}  // namespace

void TMainForm::Apply(const KeyPressDecision& d, char32_t& key) {
  switch (d.Action) {
    case KeyPressAction::DecSpeed:
      pref_->DecSpeed();
      break;
    case KeyPressAction::IncSpeed:
      pref_->IncSpeed();
      break;
    case KeyPressAction::QueueAndType:
      QueueWatched(EngineText(QString::fromUcs4(&d.Char, 1)));
      break;
    case KeyPressAction::Type:
      break;
  }
  key = d.Char;
}

void TMainForm::QueueWatched(const std::string& text) {
  const bool ptt = ReadKeyerSettings().PttEnabled;
  const std::string queued = PttWrap(ExpandEscapes(text), ptt);
  const std::uint32_t before = LastQueuedMark().Tag;
  QueueText(text);
  // A network client's text queued in between takes stamps among these:
  // then they are not this text's, and it goes unwatched.
  if (LastQueuedMark().Tag - before == queued.size()) {
    lostText_.Queued(before + 1, queued, ptt, CodeTable);
  }
}

void TMainForm::ShowRemoteText(std::uint32_t firstTag, const std::string& keys, bool pttWrapped) {
  QString shown;
  bool speedSteps = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (pttWrapped && (i == 0 || i + 1 == keys.size())) continue;  // the wrap is not shown
    const auto b = static_cast<std::uint8_t>(keys[i]);
    // One console character per slot, so the colouring counts right: a speed
    // step as the client wrote it.
    const ElementCode first = CodeTable[b][0];
    speedSteps = speedSteps || first == ElemFaster || first == ElemSlower;
    if (first == ElemFaster) {
      shown += u'+';
    } else if (first == ElemSlower) {
      shown += u'-';
    } else if (b < 0x80) {
      shown += QChar(b);
    } else {
      const QString one = ShownText(std::string(1, static_cast<char>(b)));
      shown += one.size() == 1 ? one : QStringLiteral("?");
    }
  }
  const QTextCursor caret = ColorMemo->textCursor();
  const bool caretAtEnd = caret.atEnd() && !caret.hasSelection();
  QTextCursor end(ColorMemo->document());
  end.movePosition(QTextCursor::End);
  end.insertText(shown);
  if (caretAtEnd) ColorMemo->moveCursor(QTextCursor::End);  // typing goes on behind it
  lostText_.Queued(firstTag, keys, pttWrapped, CodeTable);
  if (speedSteps) {
    remoteSpeedSteps_ = QueueMark{static_cast<std::uint32_t>(firstTag + keys.size() - 1)};
  }
}

void TMainForm::ShowStops() {
  const std::vector<LostText::Stop> stops =
      lostText_.Check([](QueueMark mark) { return std::pair(MarkState(mark), DiscardOf(mark)); });
  for (const LostText::Stop& stop : stops) {
    ColorMemo->MarkLost(stop.After, stop.Lost);
    StatusBar->ShowMessage(
        QString::fromStdString(StopMessage(stop.Char, ShownText(stop.Char).toStdString())));
    StatusMessageTimer->start();
  }
}

bool TMainForm::BoxKeyEvent(QWidget* box, QKeyEvent& event) {
  const KeyStroke stroke = MapKeyEvent(event);
  // Tab moves the focus, as each box does by itself; it is no character.
  if (stroke.VirtualKey == VkTab) return false;
  if (box == ColorMemo) {
    ColorMemoKeyDown(stroke.VirtualKey);
  } else if (box == LineEdit) {
    LineEditKeyDown(stroke.VirtualKey);
  }
  if (stroke.Chars.empty()) return false;
  // A control character the handlers leave (the line break, the backspace)
  // is the box's own to carry out; such a key types only that character.
  if (stroke.Chars.size() == 1 && stroke.Chars[0] < 0x20) {
    return BoxKeyPress(box, stroke.Chars[0], stroke.Shift) == 0;
  }
  TypeInto(box, BoxKeyPresses(box, stroke.Chars, stroke.Shift));
  return true;
}

bool TMainForm::BoxInputMethodEvent(QWidget* box, QInputMethodEvent& event) {
  if (event.commitString().isEmpty()) return false;
  // The commit string goes through the key-press handler one character at a
  // time; the box then takes the event with what is left of it.
  const QString left = BoxKeyPresses(box, CommitChars(event.commitString()), false);
  event.setCommitString(left, event.replacementStart(), event.replacementLength());
  return false;
}

char32_t TMainForm::BoxKeyPress(QWidget* box, char32_t key, bool shift) {
  if (box == ColorMemo) {
    ColorMemoKeyPress(key, shift);
  } else if (box == LineEdit) {
    LineEditKeyPress(key, shift);
  } else {
    CallEditKeyPress(key, shift);
  }
  return key;
}

QString TMainForm::BoxKeyPresses(QWidget* box, const std::u32string& chars, bool shift) {
  QString left;
  for (const char32_t c : chars) {
    const char32_t key = BoxKeyPress(box, c, shift);
    if (key >= 0x20) left += QString::fromUcs4(&key, 1);
  }
  return left;
}

void TMainForm::TypeInto(QWidget* box, const QString& text) {
  if (text.isEmpty()) return;
  if (box == ColorMemo) {
    ColorMemo->insertPlainText(text);
  } else {
    static_cast<QLineEdit*>(box)->insert(text);
  }
}

void TMainForm::CommonKeyDown(std::uint16_t key) {
  if (key == VkNonconvert) SetPTT(!PTTState());
}

void TMainForm::CommonKeyPress(char32_t& key) {
  switch (key) {
    case CtrlP:
      if (IsSending()) PauseSending();
      break;
    case CtrlR:
      if (IsPaused()) ResumeSending();
      break;
    case CtrlZ:
      CQLoopButtonClick();
      break;
    case Esc:
      AbortSending();
      ColorMemo->RepaintNow();
      break;
    case Backslash:
      SetPTT(!PTTState());
      break;
    default:
      return;
  }
  key = 0;
}

void TMainForm::ColorMemoKeyDown(std::uint16_t key) {
  CommonKeyDown(key);
  if (key == VkBack) {
    if (ColorMemo->CaretColumn() > 0) {
      const std::uint16_t writeSlot = ViewSequencer().WriteSlot;
      DeleteLastChar();
      if (ViewSequencer().WriteSlot != writeSlot) lostText_.TookBackLast();
    }
  } else if (key >= VkF1 && key <= VkF10) {
    MessageIntoConsole(key - VkF1 + 1);
  }
}

void TMainForm::ColorMemoKeyPress(char32_t& key, bool shift) {
  CommonKeyPress(key);
  Apply(ConsoleCaseRule(key, shift), key);
}

void TMainForm::LineEditKeyDown(std::uint16_t key) {
  CommonKeyDown(key);
  if (key >= VkF1 && key <= VkF10) MessageIntoLineEdit(key - VkF1 + 1);
}

void TMainForm::LineEditKeyPress(char32_t& key, bool shift) {
  CommonKeyPress(key);
  if (key == U'\r') {
    SendLine();
    key = 0;
    return;
  }
  Apply(CaseSetRule(key, shift), key);
}

void TMainForm::CallEditKeyPress(char32_t& key, bool shift) {
  CommonKeyPress(key);
  Apply(CaseSetRule(key, shift), key);
}

std::string TMainForm::TranslateProsigns(std::string_view text) const {
  return ::TranslateProsigns(text, EngineText(CallEdit->text()));
}

void TMainForm::PasteThroughClipboard(QWidget* box, const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  if (box == ColorMemo) {
    ColorMemo->paste();
  } else {
    static_cast<QLineEdit*>(box)->paste();
  }
}

void TMainForm::MessageIntoConsole(int n) {
  const std::string message = TranslateProsigns(MessageText[n]);
  QueueWatched(Cut(message));
  PasteThroughClipboard(ColorMemo, ShownText(message));
}

void TMainForm::MessageIntoLineEdit(int n) {
  PasteThroughClipboard(LineEdit, ShownText(TranslateProsigns(MessageText[n])));
}

void TMainForm::SendLine() {
  const std::string line = TranslateProsigns(EngineText(LineEdit->text()));
  QueueWatched(Cut(line));
  PasteThroughClipboard(ColorMemo, ShownText(line));
  ColorMemo->AppendLineBreak();
  LineEdit->clear();
}

void TMainForm::CQLoopButtonClick() {
  SendCQ(Cut(TranslateProsigns(MessageText[1])));
}

void TMainForm::WPMSpinChange() {
  const QString text = wpmText_->text();
  bool isNumber = false;
  const int wpm = text.toInt(&isNumber);
  pref_->SetSpeed(isNumber ? wpm : WPMSpin->minimum());
  // Writing the speed back holds the box within 1..60; when that changed
  // the text, the change runs once more with the held value.
  if (wpmText_->text() != text) WPMSpinChange();
}

KeyDescrs TMainForm::ColorMemoDraw(std::u16string_view fromPos) const {
  return UnsentTailKeys(fromPos, PendingChars());
}

void TMainForm::ColorMemoClick() {
  ColorMemo->MoveCaretToLastLine();
}

void TMainForm::Copy1Click() {
  ColorMemo->copy();
}

void TMainForm::Paste1Click() {
  if (ColorMemo->hasFocus()) {
    const QString text = QGuiApplication::clipboard()->text();
    ColorMemo->paste();
    RaiseCharSent();
    StartRefresh();  // the flag is looked at there
    // Only the first 255 characters can be queued: the rest is not converted.
    QueueWatched(Cut(EngineText(text.left(MaxTextBytes))));
  } else if (LineEdit->hasFocus()) {
    LineEdit->paste();
  }
}

void TMainForm::SelectAll1Click() {
  ColorMemo->selectAll();
}

void TMainForm::Saveconsoletext1Click() {
  const QString path = SaveDialog(saveFileName_);
  if (path.isEmpty()) return;
  saveFileName_ = path;
  const QString error = SaveConsoleText(path, ColorMemo->Text());
  if (error.isEmpty()) return;
  auto* box = new QMessageBox(QMessageBox::Critical, QString::fromLatin1(AppTitle), error,
                              QMessageBox::Ok, this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

QString TMainForm::OpenSaveDialog(const QString& proposed) {
  QFileDialog dialog(this);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.selectFile(proposed);
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}
