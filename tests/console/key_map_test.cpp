/*
 * Checks how a Qt key event becomes the two things the program's key handling works with: a
 * virtual key number and the characters typed. Each table row builds one event by hand, maps it
 * and compares number, characters and Shift state. Characters are derived from key, modifiers and
 * text together, because different event sources fill in the text differently. Text committed by
 * an input method has no key, so it is split by a function of its own, tested at the end.
 */
#include "console/key_map.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

namespace {

constexpr Qt::KeyboardModifiers None = Qt::NoModifier;
constexpr Qt::KeyboardModifiers Shift = Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers Ctrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers Alt = Qt::AltModifier;

// The first three fields after the name make up the event; the last three are what the mapping
// must return.
struct KeyCase {
  const char* Name;
  // Qt names the key by the sign it produces, so Shift with 1 arrives as Key_Exclam, not as Key_1;
  // that row expects no virtual key.
  int Key;
  Qt::KeyboardModifiers Modifiers;
  QString Text;
  // 0 stands for a key without a number here, such as the arrows, Delete or the backslash; it may
  // still type a character.
  std::uint16_t VirtualKey;
  // Empty when the key types nothing, as for F1 or a letter with Alt. One element is a whole code
  // point, never half of a surrogate pair.
  std::u32string Chars;
  bool Shift;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.Name;
}

class KeyMap : public ::testing::TestWithParam<KeyCase> {};

// With Ctrl the character comes from the key: P is 0x50, less 0x40 gives 0x10, whether the event's
// text was "p" or already "\x10". Backspace types "\b" even when its event has no text.
TEST_P(KeyMap, EventToKeyDownAndKeyPress) {
  const KeyCase& c = GetParam();
  // The event is built directly and sent to no widget, so the test needs neither a window nor the
  // focus.
  const QKeyEvent event(QEvent::KeyPress, c.Key, c.Modifiers, c.Text);
  const KeyStroke stroke = MapKeyEvent(event);
  EXPECT_EQ(stroke.VirtualKey, c.VirtualKey);
  EXPECT_EQ(stroke.Chars, c.Chars);
  // Shift is reported apart from the characters, since "a" and "A" can both arrive for the same
  // shifted key.
  EXPECT_EQ(stroke.Shift, c.Shift);
}

// Where QTest and a real X server deliver different text for one keystroke,
// both forms are listed and must map alike.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyMap,
    ::testing::Values(
        KeyCase{"Letter", Qt::Key_A, None, "a", 65, U"a", false},
        KeyCase{"ShiftLetterQTest", Qt::Key_A, Shift, "a", 65, U"a", true},
        KeyCase{"ShiftLetterX", Qt::Key_A, Shift, "A", 65, U"A", true},
        KeyCase{"LetterZ", Qt::Key_Z, None, "z", 90, U"z", false},
        KeyCase{"Digit", Qt::Key_5, None, "5", 53, U"5", false},
        KeyCase{"ShiftDigit", Qt::Key_Exclam, Shift, "!", 0, U"!", true},
        KeyCase{"Space", Qt::Key_Space, None, " ", 32, U" ", false},
        KeyCase{"Backslash", Qt::Key_Backslash, None, "\\", 0, U"\\", false},
        KeyCase{"F1", Qt::Key_F1, None, "", 112, U"", false},
        KeyCase{"F10", Qt::Key_F10, None, "", 121, U"", false},
        KeyCase{"ShiftF3", Qt::Key_F3, Shift, "", 114, U"", true},
        KeyCase{"Backspace", Qt::Key_Backspace, None, "\b", 8, U"\b", false},
        KeyCase{"BackspaceNoText", Qt::Key_Backspace, None, "", 8, U"\b", false},
        KeyCase{"Return", Qt::Key_Return, None, "\r", 13, U"\r", false},
        KeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, "\r", 13, U"\r", false},
        KeyCase{"Escape", Qt::Key_Escape, None, "\x1b", 27, U"\x1b", false},
        KeyCase{"Tab", Qt::Key_Tab, None, "\t", 9, U"\t", false},
        KeyCase{"Nonconvert", Qt::Key_Muhenkan, None, "", 29, U"", false},
        // Control characters from key() and the modifiers, not from the text.
        KeyCase{"CtrlPQTest", Qt::Key_P, Ctrl, "p", 80, U"\x10", false},
        KeyCase{"CtrlPX", Qt::Key_P, Ctrl, "\x10", 80, U"\x10", false},
        KeyCase{"CtrlA", Qt::Key_A, Ctrl, "a", 65, U"\x01", false},
        KeyCase{"CtrlR", Qt::Key_R, Ctrl, "\x12", 82, U"\x12", false},
        KeyCase{"CtrlShiftZ", Qt::Key_Z, Ctrl | Shift, "Z", 90, U"\x1a", true},
        KeyCase{"CtrlBracket", Qt::Key_BracketLeft, Ctrl, "[", 0, U"\x1b", false},
        KeyCase{"CtrlDigitTypesNothing", Qt::Key_1, Ctrl, "1", 49, U"", false},
        KeyCase{"CtrlEscape", Qt::Key_Escape, Ctrl, "\x1b", 27, U"\x1b", false},
        KeyCase{"AltLetterTypesNothing", Qt::Key_F, Alt, "f", 70, U"", false},
        // Keys whose text is a control character type nothing.
        KeyCase{"DeleteTypesNothing", Qt::Key_Delete, None, "\x7f", 0, U"", false},
        KeyCase{"ArrowTypesNothing", Qt::Key_Left, None, "", 0, U"", false},
        // Text beyond ASCII, one character per code point.
        KeyCase{"Kana", Qt::Key_unknown, None, "ア", 0, U"ア", false},
        KeyCase{"TwoCharacters", Qt::Key_unknown, None, "ab", 0, U"ab", false},
        KeyCase{"SurrogatePair", Qt::Key_unknown, None, "\U0001F600", 0, U"\U0001F600", false}),
    [](const auto& test) { return std::string(test.param.Name); });

TEST(CommitChars, SplitsIntoCodePoints) {
  EXPECT_EQ(CommitChars(QString()), U"");
  EXPECT_EQ(CommitChars(QStringLiteral("漢字ｶﾅ")), U"漢字ｶﾅ");
  // This string has four UTF-16 units but three characters: the pair in the middle must come out
  // as one.
  EXPECT_EQ(CommitChars(QStringLiteral("A\U0001F600B")), U"A\U0001F600B");
}

}  // namespace
