// The case rules of the three text boxes, as decisions the main window
// carries out: upper case without Shift, lower case (the prosign characters)
// with Shift, and Shift+U / Shift+Y as speed down / up. UI thread.
#pragma once

enum class KeyPressAction {
  Type,          // the box inserts Char; nothing is queued
  QueueAndType,  // the console queues Char as a one-character text, then inserts it
  DecSpeed,      // swallow the character and call DecSpeed()
  IncSpeed,      // swallow the character and call IncSpeed()
};

struct KeyPressDecision {
  KeyPressAction Action;
  char32_t Char;  // the character to insert (and queue); 0 when swallowed
};

// The console's character rule, for a character CommonKeyPress has left:
// 0, a carriage return (the line break) and a backspace are only typed;
// every other character is queued after the case rule.
KeyPressDecision ConsoleCaseRule(char32_t c, bool shift);

// The line editor's and the call-sign box's rule: the case set (space , - . /
// digits ? and the letters) with the speed keys and the case change, every
// other character typed unchanged; nothing is queued. Only the letters of
// the case set change, so this is the console's letter rule without the
// queueing.
KeyPressDecision CaseSetRule(char32_t c, bool shift);
