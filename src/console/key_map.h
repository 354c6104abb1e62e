// Turns a Qt key event into what the keyboard handlers work with: a
// virtual-key code for the key-down handlers and the characters for the
// key-press handlers, with Shift taken from the event itself. Decided from
// key() and modifiers(), because the text of the same keystroke differs
// between platforms (Ctrl+P is "p" under QTest and "\x10" under X; Shift+A is
// "a" under QTest and "A" under X). UI thread.
#pragma once

#include <QString>
#include <Qt>
#include <cstdint>
#include <string>

class QKeyEvent;

inline constexpr std::uint16_t VkBack = 8;
inline constexpr std::uint16_t VkTab = 9;
inline constexpr std::uint16_t VkReturn = 13;
inline constexpr std::uint16_t VkNonconvert = 29;
inline constexpr std::uint16_t VkEscape = 27;
inline constexpr std::uint16_t VkSpace = 32;
inline constexpr std::uint16_t VkF1 = 112;

struct KeyStroke {
  // Key-down code: letters and digits as their upper-case ASCII, F1..F24
  // 112..135, Backspace 8, Tab 9, Enter 13, Esc 27, Nonconvert 29, Space 32;
  // 0 for every other key.
  std::uint16_t VirtualKey = 0;
  // Key-press characters in order; empty when the key types nothing.
  // Ctrl+letter gives its control character (Ctrl+A 1 .. Ctrl+Z 26, and
  // Ctrl+[ \ ] 27 28 29), Esc 27, Enter 13, Backspace 8, Tab 9; with Alt held,
  // or Ctrl on any other key, nothing; otherwise the typed text, less any
  // control characters in it (Delete's 0x7F types nothing).
  std::u32string Chars;
  bool Shift = false;
};

KeyStroke MapKeyEvent(int key, Qt::KeyboardModifiers modifiers, const QString& text);
KeyStroke MapKeyEvent(const QKeyEvent& event);

// An input method's commit string as the characters the key-press handlers
// take one at a time (code points; a surrogate pair is one character).
std::u32string CommitChars(const QString& commitString);
