/*
 * Translates one key event into a key code and the characters it types. The code and Shift are
 * filled in first, so every early return still carries them; the characters are then decided by a
 * chain of cases whose order matters. Only ordinary typing, the last case, relies on the event's
 * text, which goes through CommitChars as input method text can.
 */
#include "console/key_map.h"

#include <QKeyEvent>

namespace {

std::uint16_t VirtualKeyOf(int key) {
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
    return static_cast<std::uint16_t>(key);  // Qt's codes are the ASCII upper case, as the VKs
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
    // F5, for example, gives 112 + 4 = 116.
    return static_cast<std::uint16_t>(VkF1 + (key - Qt::Key_F1));
  }
  switch (key) {
    case Qt::Key_Backspace:
      return VkBack;
    case Qt::Key_Tab:
      return VkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VkReturn;
    case Qt::Key_Escape:
      return VkEscape;
    case Qt::Key_Muhenkan:
      return VkNonconvert;
    case Qt::Key_Space:
      return VkSpace;
    default:
      return 0;
  }
}

bool IsControlChar(char32_t c) {
  return c < 0x20 || c == 0x7F;
}

}  // namespace

KeyStroke MapKeyEvent(int key, Qt::KeyboardModifiers modifiers, const QString& text) {
  KeyStroke stroke;
  stroke.VirtualKey = VirtualKeyOf(key);
  stroke.Shift = modifiers.testFlag(Qt::ShiftModifier);
  const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
  const bool alt = modifiers.testFlag(Qt::AltModifier);

  // These keys come before the Alt and Ctrl tests, so they give their character whatever modifiers
  // are held.
  switch (key) {
    case Qt::Key_Escape:
      stroke.Chars = U"\x1b";
      return stroke;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      stroke.Chars = U"\r";
      return stroke;
    case Qt::Key_Backspace:
      stroke.Chars = U"\b";
      return stroke;
    default:
      break;
  }
  if (alt) return stroke;  // menu accelerators, never characters
  if (ctrl) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
      // Ctrl+P gives 0x50 - 0x41 + 1 = 16.
      stroke.Chars = std::u32string(1, static_cast<char32_t>(key - Qt::Key_A + 1));
    } else if (key >= Qt::Key_BracketLeft && key <= Qt::Key_BracketRight) {
      stroke.Chars = std::u32string(1, static_cast<char32_t>(key - Qt::Key_BracketLeft + 27));
    }
    return stroke;
  }
  // Standing after the Ctrl test, this leaves Ctrl+Tab without a character.
  if (key == Qt::Key_Tab) {
    stroke.Chars = U"\t";
    return stroke;
  }
  for (char32_t c : CommitChars(text)) {
    if (!IsControlChar(c)) stroke.Chars.push_back(c);
  }
  return stroke;
}

KeyStroke MapKeyEvent(const QKeyEvent& event) {
  return MapKeyEvent(event.key(), event.modifiers(), event.text());
}

std::u32string CommitChars(const QString& commitString) {
  // Converting to UCS-4 joins each surrogate pair into one element, so no half is handled alone.
  const QList<uint> ucs4 = commitString.toUcs4();
  return std::u32string(ucs4.begin(), ucs4.end());
}
